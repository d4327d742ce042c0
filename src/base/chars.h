// User-perceived characters (grapheme clusters) of UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvn::Rules {

// Number of grapheme clusters; invalid UTF-8 sequences count one each.
std::size_t charCount(std::string_view text);

// The first `n` grapheme clusters (the whole text when it has fewer), never
// splitting a character.
std::string charPrefix(std::string_view text, std::size_t n);

// The first `n` grapheme clusters that fit in `maxBytes` bytes. Only the
// first `maxBytes` bytes (and one code point after them) are looked at, so a
// text of any length costs that much. A first cluster longer than `maxBytes`
// on its own is cut at the last code point boundary that fits.
std::string charPrefix(std::string_view text, std::size_t n, std::size_t maxBytes);

}  // namespace qvn::Rules
