// Sign-in address rules: which authorize addresses the page may open, what a
// returned callback address carries, and the form-pair reading both rest on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvn::Rules {

// Ordered (name, value) pairs; names may repeat.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A query or fragment (without its "?" or "#") split at "&", empty pieces
// dropped, each name and value decoded on its own ("%XX" escapes, "+" as a
// space) and read as UTF-8 with U+FFFD for invalid sequences.
Pairs formPairs(std::string_view text);

// An https address on the sign-in origin, path "/auth/v1/authorize", no user
// part or fragment, every query name once (after decoding), provider=google
// and redirect_to equal to the callback address (plain or encoded).
bool authAllowed(std::string_view url);

// What a well-formed callback address carries: an authorization code, or an
// error reduced to a normalised code.
struct Callback {
  enum class Kind { code, error };
  Kind kind;
  std::string text;
  bool operator==(const Callback&) const = default;
};

// Nothing unless the address is the callback address (scheme, host
// "auth-callback", no port or user, path "" or "/") carrying exactly one code
// and nothing else, or an error; an error wins over a code.
std::optional<Callback> classifyCallback(std::string_view url);

// The reduced address an error callback is kept under.
std::string errorCallbackURL(std::string_view code);

}  // namespace qvn::Rules
