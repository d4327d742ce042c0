// Plain text basics: UTF-8 repair, trimming, ASCII case and replacement
// (user-perceived characters: base/chars.h, the same namespace).
#pragma once

#include <string>
#include <string_view>

namespace qvn::Text {

// The bytes decoded as UTF-8 with every invalid or cut-off sequence replaced
// by U+FFFD, one per maximal ill-formed subpart as Unicode recommends (so
// "\xE3\x81" "a" gives one U+FFFD and "a"). NUL bytes are kept.
std::string repairUtf8(std::string_view bytes);

// Whether the bytes are UTF-8, U+0000 included (which GLib's check refuses).
bool validUtf8(std::string_view bytes);

// The text without Unicode white space (line breaks included) at either end.
// Invalid UTF-8 is never trimmed.
std::string trim(std::string_view utf8);

// The text without horizontal space (tabs and the Unicode space separators,
// no line breaks) at either end. Invalid UTF-8 is never trimmed.
std::string trimHorizontal(std::string_view utf8);

// The text without blanks and tabs at either end.
std::string_view trimBlanks(std::string_view text);

// Unicode lower case (root locale, no language rules); invalid UTF-8 is
// repaired first.
std::string lower(std::string_view utf8);

// ASCII letters changed case; every other byte kept, whatever the locale.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// Equal when ASCII letters are compared without regard to case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Replaces every occurrence of `from` (not empty) in `s` with `to`, left to
// right, without any escaping; replaced text is never searched again.
void replaceAll(std::string& s, std::string_view from, std::string_view to);

}  // namespace qvn::Text
