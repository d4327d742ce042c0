// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvn::Base64 {

// One allocation of exactly the encoded size.
std::string encode(std::string_view bytes);

// Appends the encoding of `bytes` to `out`. Pieces encoded one after another
// make the encoding of the whole when every piece but the last is a multiple
// of 3 bytes long.
void appendEncoded(std::string& out, std::string_view bytes);

// Nothing unless the text is padded standard base64 without white space.
std::optional<std::string> decode(std::string_view text);

}  // namespace qvn::Base64
