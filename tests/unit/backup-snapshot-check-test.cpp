// The snapshot check against a reader built on the JSON library: both must
// judge every text alike, the hand-made scanner only being faster.
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/backup/backup-kind.h"
#include "core/backup/snapshot-check.h"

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
  // Returning false stops the parse, so a top-level array is refused before its contents are seen.
  // Inside the object an array counts as one more level.
  bool start_array(std::size_t) override { return depth_ > 0 && open(); }
  // The comma lowers the depth and still returns true, which tells the parser to go on.
  bool end_object() override { return --depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  std::string key_;

  // Finds the header member that the coming value belongs to, or null. key_ keeps its old text
  // while deeper levels are read, so the depth test is what stops an inner value from being taken
  // for the header's.
  std::optional<std::string>* slot() {
    if (depth_ != 1) return nullptr;
    if (key_ == "format") return &format;
    if (key_ == "origin") return &origin;
    return nullptr;
  }
  // Handles each scalar; a null text means it was not a string. Clearing the slot matters for
  // duplicates: a good origin followed by "origin":5 must end as missing.
  bool value(string_t* text) {
    if (depth_ == 0) return false;  // a bare value is no snapshot
    if (auto* s = slot()) {
      if (text) *s = std::move(*text);
      else s->reset();
    }
    return true;
  }
  bool open() {
    // Must run before the depth goes up, since slot() answers only at depth 1. Otherwise a later
    // "origin":{"x":1} would leave the earlier origin standing.
    if (auto* s = slot()) s->reset();
    ++depth_;
    return true;
  }
};

// The order of the steps decides which code a text with several faults gets, so it has to stay the
// same as in validate: size, form, origin.
std::optional<std::string> reference(std::string_view text, std::string_view origin) {
  if (text.size() > maxBytes) return "TOO_LARGE";
  HeaderScan scan;
  bool parsed = false;
  try {
    // By default sax_parse also demands that the input ends after the value, so "}}" fails without
    // any code for it in HeaderScan.
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &scan);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed || !scan.format || !scan.origin) return "FORMAT";
  // The bare format is the constant from the backup headers; the scanned one is reached through
  // scan.
  if (*scan.format != format) return "FORMAT";
  if (*scan.origin != origin) return "ORIGIN";
  return std::nullopt;
}

const std::string origin = "https://example.test";

std::string show(const std::optional<std::string>& c) { return c ? *c : "ok"; }

TEST(SnapshotCheck, AgreesWithTheJsonLibraryOnTrickyTexts) {
  const std::string h = "\"format\":\"quorvani-storage-snapshot/1\",\"origin\":\"https://example.test\"";
  // Number range counts as well as grammar. 1e999 and a 1 with 400 zeros overflow a double and are
  // refused, whereas -1e-999 sinks to zero and the thirty-digit integer becomes a rounded double,
  // so both pass. The string rows try lone surrogates, overlong bytes and a code point above
  // U+10FFFF.
  const std::vector<std::string> texts = {
      "{" + h + "}",
      " {" + h + "} ",
      "{" + h + ",}",
      "{," + h + "}",
      "{" + h + "}}",
      "{" + h + "]",
      "{" + h + ",\"a\":[1,2,]}",
      "{" + h + ",\"a\":[1 2]}",
      "{" + h + ",\"a\":{\"b\":1,}}",
      "{" + h + ",\"a\":[[[[{}]]]],\"b\":{}}",
      "{" + h + ",\"a\":01}",
      "{" + h + ",\"a\":-}",
      "{" + h + ",\"a\":1.}",
      "{" + h + ",\"a\":.5}",
      "{" + h + ",\"a\":1e}",
      "{" + h + ",\"a\":-0.5E+7}",
      "{" + h + ",\"a\":1e999}",
      "{" + h + ",\"a\":-1e-999}",
      "{" + h + ",\"a\":1" + std::string(400, '0') + "}",
      "{" + h + ",\"a\":123456789012345678901234567890}",
      "{" + h + ",\"a\":tru}",
      "{" + h + ",\"a\":nul}",
      "{" + h + ",\"a\":True}",
      "{" + h + ",\"a\":\"\t\"}",
      "{" + h + ",\"a\":\"tab\there\"}",
      "{" + h + ",\"a\":\"\\x\"}",
      "{" + h + ",\"a\":\"\\u12\"}",
      "{" + h + ",\"a\":\"\\ud83d\\ude00\"}",
      "{" + h + ",\"a\":\"\\ud83d\"}",
      "{" + h + ",\"a\":\"\\ude00\"}",
      "{" + h + ",\"a\":\"\\ud83d\\u0041\"}",
      "{" + h + ",\"a\":\"\x7f\"}",
      "{" + h + ",\"a\":\"\xed\xa0\x80\"}",
      "{" + h + ",\"a\":\"\xc0\xaf\"}",
      "{" + h + ",\"a\":\"\xf4\x90\x80\x80\"}",
      "{" + h + ",\"a\":\"\xe6\x97\xa5\"}",
      "{" + h + "}\xe6\x97\xa5",
      "{\"\\u0066ormat\":\"quorvani-storage-snapshot/1\",\"origin\":\"https://example.test\"}",
      "{" + h + ",\"origin\":\"https:\\/\\/example.test\"}",
      "{" + h + ",\"origin\":5}",
      "{" + h + ",\"origin\":{\"x\":1}}",
      "{" + h + ",\"format\":[]}",
      "{\"x\":{" + h + "}}",
      "[{" + h + "}]",
      "{" + h + "}\n\r\t",
      "{" + h + "}\f",
      "{" + h + ",\"a\":[\"" + std::string(70000, 'z') + "\"]}",
      "{\"format\" \"x\"}",
      "{\"format\":}",
      "{",
      "",
      " ",
      "{}",
      "{\"a\" : 1 , \"b\" : [ ] }",
  };
  for (const auto& t : texts) EXPECT_EQ(show(validate(t, origin)), show(reference(t, origin))) << t;
  // The library reads a NUL byte as the end of its input; a snapshot with one
  // after its object is refused here, never cut short.
  EXPECT_EQ(validate("{" + h + std::string("}\0x", 3), origin), "FORMAT");
}

TEST(SnapshotCheck, AgreesWithTheJsonLibraryOnMutatedSnapshots) {
  const std::string base =
      "{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":\"https://example.test\",\"localStorage\":"
      "{\"k\":\"v\\u00e9\\n\",\"n\":\"-1.5e3\"},\"indexedDB\":[{\"name\":\"db\",\"version\":3,\"stores\":"
      "[{\"name\":\"s\",\"keyPath\":null,\"autoIncrement\":true,\"records\":[{\"k\":[1,\"x\"],\"v\":"
      "{\"$qvn\":\"num\",\"v\":\"NaN\"}},{\"k\":0.25,\"v\":false}]}]}]}";
  const char pool[] = "{}[]\",:\\/ntrufalse0123456789.eE+-\x01\x7f\xc3\xa9\xff u";
  // A fixed seed gives the same 8000 texts on every run, so a disagreement can be repeated.
  std::mt19937 rng(6);
  int accepted = 0;
  for (int round = 0; round < 8000; ++round) {
    std::string t = base;
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size. An insert then appends, while erase and replace skip the
      // edit, so a round can make fewer changes than it drew.
      std::size_t at = rng() % (t.size() + 1);
      // Subtracting 1 leaves out the terminating NUL of the pool, a byte on which the two readers
      // differ by design.
      char c = pool[rng() % (sizeof pool - 1)];
      switch (rng() % 3) {
        case 0:
          t.insert(at, 1, c);
          break;
        case 1:
          if (at < t.size()) t.erase(at, 1);
          break;
        default:
          if (at < t.size()) t[at] = c;
      }
    }
    auto mine = validate(t, origin);
    // ASSERT stops at the first text judged differently and prints it, instead of going on through
    // thousands more.
    ASSERT_EQ(show(mine), show(reference(t, origin))) << t;
    accepted += !mine;
  }
  EXPECT_GT(accepted, 0);  // some mutations stay valid snapshots
}

}  // namespace
}  // namespace qvn::Backup
