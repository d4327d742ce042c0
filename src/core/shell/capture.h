// Text sent from another program: cleaned, held until the page takes it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qvn {

class Capture {
 public:
  // The most characters (grapheme clusters) kept.
  static constexpr std::size_t maxChars = 60000;
  // The most UTF-8 bytes kept: 60,000 of the longest characters a person
  // selects (emoji sequences of about 40 bytes) stay well inside it, so only
  // a made-up text, such as one letter with millions of marks, meets it.
  static constexpr std::size_t maxBytes = 4u << 20;

  // `arrived` runs with the character count of each text that is kept: the
  // shell shows its window and tells the page.
  explicit Capture(std::function<void(std::size_t)> arrived) : arrived_(std::move(arrived)) {}

  // White space and line breaks off both ends, then at most maxChars
  // characters and maxBytes bytes.
  static std::string clean(std::string_view text);

  // Keeps the cleaned text, replacing an unfetched one; an empty result
  // changes nothing.
  void receive(std::string_view text);

  // The held text, once.
  std::optional<std::string> take();

 private:
  std::function<void(std::size_t)> arrived_;
  std::optional<std::string> pending_;
};

}  // namespace qvn
