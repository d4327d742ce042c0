// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvn::Base64 {

// One allocation of exactly the encoded size.
std::string encode(std::string_view bytes);

// Nothing unless the text is padded standard base64 without white space.
std::optional<std::string> decode(std::string_view text);

}  // namespace qvn::Base64
