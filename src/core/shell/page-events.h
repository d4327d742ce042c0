// Texts of the page-event emitter: script string literals and the call script.
#pragma once

#include <string>
#include <string_view>

namespace qvn::PageEvents {

// A JSON string that is also a script string literal: quote, backslash and
// control characters escaped, "/" as "\/", everything else as UTF-8 itself.
// Text that is not UTF-8 gives the empty literal.
std::string literal(std::string_view text);

// The script that hands one event to the page's bridge, harmless while the
// page has no bridge script.
std::string emitScript(std::string_view nonce, std::string_view name, std::string_view payloadJson);

}  // namespace qvn::PageEvents
