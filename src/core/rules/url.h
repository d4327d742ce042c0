// Our own RFC 3986 reader and the origin rules built on it. A WHATWG-style
// parser would read "\" as "/" and turn refused addresses into allowed ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/config.h"

namespace qvn::Rules {

// Components as written (still percent-encoded). Absent and empty differ:
// "https://h/?" has an empty query, "https://@h/" an empty user.
struct Comps {
  std::optional<std::string> scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;
  std::optional<std::uint32_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Parses an RFC 3986 URI reference; nothing when the text is not one.
std::optional<Comps> comps(std::string_view text);

// An address as WebKit reports it, made RFC 3986 text: WebKit leaves some
// characters raw that RFC 3986 does not allow ("|", "^", "[", "{", "\" in a
// query, a second "#"); outside the authority they become percent escapes, as
// any other reader of the address would write them. Scheme, user, host and
// port are left as they are, so the address's origin does not change.
std::string rfcForm(std::string_view webkitURL);

// "scheme://host[:port]" in lower case without a default port; nothing when
// there is no scheme or the host is absent, empty or percent-encoded.
std::optional<std::string> originString(const Comps& c);

// No password, and no user beyond an empty one.
bool noUserInfo(const Comps& c);

// An http(s) address without user information whose origin is exactly `allowed`.
bool siteOrigin(std::string_view url, std::string_view allowed = Config::origin());

}  // namespace qvn::Rules
