#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvn {

// The first n user-perceived characters (grapheme clusters) of UTF-8 text.
std::string firstCharacters(std::string_view text, size_t n);

}  // namespace qvn
