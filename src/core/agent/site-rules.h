// Which addresses the site browser may open: only the web, never this machine
// or the local network, never a listed host. Pure rules on the text alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/agent/blocklist.h"

namespace qvn::AgentRules {

// Longest address, in user-perceived characters, opened on the page's request.
inline constexpr std::size_t maxOpenURL = 2048;
// Longest address of a navigation or new window inside the site browser.
inline constexpr std::size_t maxNavigationURL = 32768;
// The page is told this when an address cannot be read at all.
inline constexpr const char* unreadableURL = "URL: URL を読めませんでした";

using V6 = std::array<std::uint8_t, 16>;

// A refusal text ("CODE: 文"), or nothing when the address may be opened.
// The address is judged twice: as an RFC 3986 reference and as WebKit will
// read it (tabs and line feeds dropped, "\" as "/", the host percent-decoded
// and IDNA-mapped); either reading refusing refuses.
std::optional<std::string> siteProblem(std::string_view address, bool allowLoopback, const Blocklist& blocklist,
                                       std::size_t maxLength = maxOpenURL);

std::optional<std::string> hostProblem(std::string_view host, bool allowLoopback);

// inet_aton's forms (one to four parts, decimal, octal or hex), only over hex
// digits, "." and "x" and with a numeric last label; first octet most significant.
std::optional<std::uint32_t> parseV4(std::string_view text);
// inet_pton's IPv6 form, without brackets or zone.
std::optional<V6> parseV6(std::string_view text);
bool lastLabelIsNumeric(std::string_view text);
bool isLoopbackV6(const V6& bytes);
bool isPrivateV4(std::uint32_t address);
bool isPrivateV6(const V6& bytes);
bool isLoopbackIP(std::string_view text);

// The host as WebKit's URL reader will load it (lower-case ASCII, brackets
// kept for IPv6), or nothing when that reading fails. Also the reading used for
// subresource requests and resolved addresses.
struct WebKitReading {
  std::string scheme;
  bool hasUserInfo = false;
  std::string host;
};
std::optional<WebKitReading> webkitReading(std::string_view address);

// An address that a resolved name gave: refused when it lies on this machine
// (unless loopback is allowed) or in a private or special range.
std::optional<std::string> resolvedProblem(std::string_view ipText, bool allowLoopback);

}  // namespace qvn::AgentRules
