// Plain text replacement, without any escaping.
#pragma once

#include <string>
#include <string_view>

namespace qvn::Rules {

// Replaces every occurrence of `from` (not empty) in `s` with `to`, left to
// right; replaced text is never searched again.
void replaceAll(std::string& s, std::string_view from, std::string_view to);

}  // namespace qvn::Rules
