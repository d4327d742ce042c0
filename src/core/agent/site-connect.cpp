/*
 * Checks a connection in two steps: `targetProblem` on the host as it was named,
 * `addressesProblem` on what it resolved to. Both give the refusal text, or nothing when the
 * connection may go on.
 */
#include "core/agent/site-connect.h"

#include <algorithm>

#include "core/agent/site-rules.h"

namespace qvn::SiteConnect {
namespace {

constexpr const char* kUnreadable = "URL: URL を読めませんでした";

bool plainName(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

}  // namespace

std::optional<std::string> targetProblem(const Socks5::Target& target, bool allowLoopback, const Blocklist& blocklist) {
  if (target.isAddress) {
    // A colon marks IPv6 text, which needs brackets to stand as a URL's host.
    bool v6 = target.host.find(':') != std::string::npos;
    if (auto p = AgentRules::resolvedProblem(target.host, allowLoopback)) return p;
    return AgentRules::siteProblem(v6 ? "https://[" + target.host + "]/" : "https://" + target.host + "/",
                                   allowLoopback, blocklist);
  }
  // Comes before the URL is built: a "/" or "@" in the name would change which part is read as the
  // host.
  if (!plainName(target.host)) return kUnreadable;
  return AgentRules::siteProblem("https://" + target.host + "/", allowLoopback, blocklist);
}

// An empty list gives no refusal, so the caller has to handle a failed lookup itself.
std::optional<std::string> addressesProblem(const std::vector<std::string>& addresses, bool allowLoopback) {
  for (const auto& a : addresses)
    if (auto p = AgentRules::resolvedProblem(a, allowLoopback)) return p;
  return std::nullopt;
}

}  // namespace qvn::SiteConnect
