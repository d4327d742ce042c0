// Hexadecimal digits: lower-case dumps of bytes and the "%XX" of URLs.
#pragma once

#include <string>
#include <string_view>

namespace qvn::Hex {

// Two lower-case hex digits per byte.
std::string lower(std::string_view bytes);

// Appends "%" and the byte as two upper-case hex digits.
void appendPercent(std::string& out, unsigned char byte);

// Every "%" and two hex digits replaced by that byte; everything else, a
// "%" without two hex digits after it included, kept as it is.
std::string percentDecode(std::string_view text);

// The value of one hex digit (either case), or -1 for any other character.
int digit(char c);
inline bool isDigit(char c) { return digit(c) >= 0; }

}  // namespace qvn::Hex
