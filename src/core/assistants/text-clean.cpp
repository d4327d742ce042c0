/*
 * Trims white space and repairs broken UTF-8. Trimming walks inward from both ends with GLib's
 * character functions. The repair is a single forward scan in which the lead byte fixes the
 * expected length and every later byte is checked against the range allowed at its position.
 */
#include "core/assistants/text-clean.h"

#include <glib.h>

namespace qvn::Text {
namespace {

// Zero marks a byte that cannot start a sequence: continuation bytes, C0 and C1 (overlong forms
// only), and F5 upward, which would pass U+10FFFF.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `b` may follow at position `i` (1-based) of a sequence led by `lead`.
bool continues(unsigned char lead, std::size_t i, unsigned char b) {
  // Only the second byte has narrower ranges: after E0 and F0 they exclude overlong forms, after
  // ED the surrogates, after F4 values above U+10FFFF.
  if (i == 1) {
    if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
    if (lead == 0xED) return b >= 0x80 && b <= 0x9F;
    if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
    if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
  }
  return b >= 0x80 && b <= 0xBF;
}

}  // namespace

std::string trim(std::string_view utf8) {
  const char* begin = utf8.data();
  const char* end = begin + utf8.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char_validated(begin, end - begin)))
    begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (last == nullptr || !g_unichar_isspace(g_utf8_get_char_validated(last, end - last))) break;
    end = last;
  }
  return std::string(begin, end);
}

std::string repairUtf8(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t need = sequenceLength(lead);
    if (need == 1) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t got = 1;
    while (need > 1 && got < need && i + got < bytes.size() &&
           continues(lead, got, static_cast<unsigned char>(bytes[i + got])))
      ++got;
    if (need > 1 && got == need) {
      out.append(bytes.substr(i, need));
    } else {
      out.append(replacement);
    }
    // Only accepted bytes are skipped, so the one that broke the sequence is read again as a lead:
    // E3 81 41 gives one U+FFFD, then "A".
    i += got;
  }
  return out;
}

}  // namespace qvn::Text
