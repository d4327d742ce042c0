// Which page messages may reach the native commands.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/wire.h"

namespace qvn::Gate {

inline constexpr const char* refusal = Wire::refusal;

// The sending frame's security origin as the web process reports it.
struct FrameOrigin {
  std::string protocol;
  std::string host;
  std::uint32_t port = 0;  // 0: none given
};

// What is known of a message besides its body.
struct Meta {
  bool mainFrame = false;
  bool fromMainView = false;           // the very main web view, not an equal one
  std::optional<std::string> viewURL;  // that view's current address
  FrameOrigin origin;
};

// A message that passed: its command name and its arguments (an object).
struct Admitted {
  std::string cmd;
  nlohmann::json args;
};

// Lower-case protocol "://" lower-case host, then ":port" unless the port is
// 0 or the protocol's default (https 443, http 80).
std::string originText(const FrameOrigin& origin);

// Reads a serialized security origin ("https://host[:port]"; "null" for an
// opaque one, which gives empty parts and is refused).
FrameOrigin parseOrigin(std::string_view text);

// The first five checks, on the metadata alone: a message that fails them is
// refused before its body is even read.
bool metaPasses(const Meta& meta, std::string_view allowed);

// The checks in order: main frame, main view, a current address on the
// allowed origin, the frame's origin text equal to it, an object body with a
// string "cmd". Arguments that are not an object count as empty.
std::optional<Admitted> admit(const Meta& meta, nlohmann::json body, std::string_view allowed);

// The body's JSON text read without throwing; a discarded value when it is
// not JSON, which the gate then refuses. A page's string may hold half of a
// surrogate pair (text cut between the two); the page's JSON writer escapes
// it as "\udXXX", which is no UTF-8 character: it is read as U+FFFD, as any
// UTF-8 conversion of that string would give, instead of losing the message.
nlohmann::json readBody(std::string_view text);
nlohmann::json readBody(std::string_view text);

}  // namespace qvn::Gate
