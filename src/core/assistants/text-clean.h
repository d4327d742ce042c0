// Cleaning outside text before it is checked or handed to the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvn::Text {

// The text without white space and line breaks at either end.
std::string trim(std::string_view utf8);

// The bytes decoded as UTF-8 with every invalid or cut-off sequence replaced
// by U+FFFD (one per maximal ill-formed subpart, as Unicode recommends).
std::string repairUtf8(std::string_view bytes);

}  // namespace qvn::Text
