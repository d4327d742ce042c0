/*
 * Trims, changes case, compares, checks and repairs UTF-8 text. What needs Unicode properties goes
 * through ICU, either code point by code point on the bytes or by way of its UTF-16 string and
 * back. The ASCII functions work on single bytes and leave those from 0x80 up alone, so they
 * cannot break a multi-byte character. Text comes back as a new string, except that trimBlanks
 * returns a view into its argument and replaceAll edits in place.
 */
#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace qvn::Text {
namespace {

char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The code point that starts at `at`, or -1 when the bytes there are not UTF-8.
UChar32 pointAt(std::string_view s, int32_t& at) {
  UChar32 c;
  // U8_NEXT also moves `at` behind what it read, and makes c negative for ill-formed bytes.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  return c;
}

// The text without the code points `space` accepts at either end.
template <typename Space>
std::string trimWhere(std::string_view utf8, Space space) {
  const auto n = static_cast<int32_t>(utf8.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t next = begin;
    const UChar32 c = pointAt(utf8, next);
    // Ill-formed bytes stop the trimming and are kept.
    if (c < 0 || !space(c)) break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    // U8_PREV steps back no further than `begin`, so the passes cannot overlap; text of spaces
    // alone ends with both equal and gives an empty string.
    U8_PREV(reinterpret_cast<const uint8_t*>(utf8.data()), begin, prev, c);
    if (c < 0 || !space(c)) break;
    end = prev;
  }
  return std::string(utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  // Ill-formed bytes become U+FFFD on the way to UTF-16, so the result can be longer: a lone 0xFF
  // turns into three bytes.
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(out);
  return out;
}

std::string trim(std::string_view utf8) {
  return trimWhere(utf8, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string trimHorizontal(std::string_view utf8) {
  return trimWhere(utf8, [](UChar32 c) { return u_isblank(c) != 0; });
}

std::string lower(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale keeps language rules out; under Turkish ones "I" would become a dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerByte(c);
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperByte(c);
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerByte(a[i]) != lowerByte(b[i])) return false;
  return true;
}

bool validUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  // ICU's macros count in int32_t; a text of 2 GiB or more does not survive the cast and answers
  // false.
  if (static_cast<std::size_t>(length) != bytes.size()) return false;
  for (int32_t i = 0; i < length;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // Inserted text is not joined with what follows: "aa" to "a" turns "aaa" into "aa", not "a".
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

}  // namespace qvn::Text
