// Host names in the one form the site browser compares them in: UTS #46
// mapped to ASCII the way WebKit maps a host it loads, so a name written in
// Unicode and its "xn--" spelling are the same name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvn::HostASCII {

// Lower-case ASCII, or nothing when the name cannot be mapped. Length and
// hyphen rules are not applied, as WebKit does not apply them either.
std::optional<std::string> map(std::string_view host);

}  // namespace qvn::HostASCII
