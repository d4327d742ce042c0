// Hexadecimal digits: lower-case dumps of bytes and the "%XX" of URLs.
#pragma once

#include <string>
#include <string_view>

namespace qvn::Hex {

// Two lower-case hex digits per byte.
std::string lower(std::string_view bytes);

// Appends "%" and the byte as two upper-case hex digits.
void appendPercent(std::string& out, unsigned char byte);

// The value of one hex digit (either case), or -1 for any other character.
int digit(char c);

}  // namespace qvn::Hex
