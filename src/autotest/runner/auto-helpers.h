// Small pure helpers of the scripted self-check's scenario steps.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::AutoTest {

// The text as one JSON string literal, quotes included, "/" escaped too, safe
// to splice into a page script; the empty text when it is not UTF-8.
std::string literal(std::string_view text);

// "host:port" of a URL, port 0 when it names none; the empty text for nothing,
// the empty text or text that is no URL reference.
std::string hostPort(const std::optional<std::string>& url);

// window.__qa as the page gave it through JSON.stringify ("" when the script
// gave no text): the object, empty unless the text is a JSON object, and its
// member "other" when that is text.
struct PageRead {
  nlohmann::json qa = nlohmann::json::object();
  std::string other;
};
PageRead readPage(const std::string& text);

// Permission bits & 0777 of the item itself (a link is not followed); 0 when
// its attributes cannot be read.
int perm(const std::filesystem::path& item);

}  // namespace qvn::AutoTest
