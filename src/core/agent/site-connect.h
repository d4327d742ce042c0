// Whether the site browser's guard lets one connection through: the host as
// the connection names it, then every address that name resolved to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/agent/blocklist.h"
#include "core/agent/socks5.h"

namespace qvn::SiteConnect {

// The site rules on "https://" + the host: a listed host, a loopback (unless
// allowed), private or special address and a local name are refused. A name
// is taken only in ASCII letters, digits, "-", "_" and "." (the form WebKit
// connects to), anything else is refused.
std::optional<std::string> targetProblem(const Socks5::Target& target, bool allowLoopback, const Blocklist& blocklist);

// The first refusal among the addresses (IPv4 or IPv6 text) a name resolved
// to; none when every one may be reached.
std::optional<std::string> addressesProblem(const std::vector<std::string>& addresses, bool allowLoopback);

}  // namespace qvn::SiteConnect
