/*
 * Decides whether a text is acceptable as a snapshot: first its size, then its JSON syntax, then
 * the format and origin members of the top-level object. A SAX scan keeps only those two strings,
 * so no document tree is built however large the text is. The answer is the code of the first test
 * that fails, or nothing when all pass.
 */
#include "backup/snapshot-check.h"

#include <nlohmann/json.hpp>

#include "backup/backup-kind.h"

namespace qvn::Backup {
namespace {

// Collects the two header members of the top-level object and nothing else.
// A member that is not a string counts as missing; a later duplicate wins.
class HeaderScan : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> format, origin;

  bool null() override { return value(nullptr); }
  bool boolean(bool) override { return value(nullptr); }
  bool number_integer(number_integer_t) override { return value(nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool string(string_t& text) override { return value(&text); }
  bool start_object(std::size_t) override { return open(); }
  // Returning false stops the parse, so an array at the top is refused and depth 1 always means
  // directly inside the top-level object.
  bool start_array(std::size_t) override { return depth_ > 0 && open(); }
  bool end_object() override { return --depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;
  std::string key_;

  std::optional<std::string>* slot() {
    // In {"a":{"format":"x"}} the inner string arrives at depth 2 and is passed over.
    if (depth_ != 1) return nullptr;
    if (key_ == "format") return &format;
    if (key_ == "origin") return &origin;
    return nullptr;
  }
  bool value(string_t* text) {
    if (depth_ == 0) return false;  // a bare value is no snapshot
    if (auto* s = slot()) {
      if (text) *s = std::move(*text); else s->reset();
    }
    return true;
  }
  bool open() {
    // Has to come before the depth grows, while slot() still sees the outer member: a "format"
    // holding an object or array then counts as missing, even after an earlier string.
    if (auto* s = slot()) s->reset();
    ++depth_;
    return true;
  }
};

}  // namespace

std::optional<std::string> validate(std::string_view text, std::string_view origin) {
  if (text.size() > maxBytes) return "TOO_LARGE";
  HeaderScan scan;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &scan);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed || !scan.format || !scan.origin) return "FORMAT";
  if (*scan.format != format) return "FORMAT";
  if (*scan.origin != origin) return "ORIGIN";
  return std::nullopt;
}

}  // namespace qvn::Backup
