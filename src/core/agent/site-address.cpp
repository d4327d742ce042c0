/*
 * Splits an address into components and reports chosen parts of it. `shown`, `hasQuery`, `host`
 * and `note` share the `read` helper, so a missing or unreadable address gives "", false or "?"
 * instead of an error.
 */
#include "core/agent/site-address.h"

#include "base/chars.h"
#include "core/rules/url.h"

namespace qvn::SiteAddress {
namespace {

std::optional<Rules::Comps> read(const std::optional<std::string>& address) {
  if (!address) return std::nullopt;
  return Rules::comps(Rules::rfcForm(*address));
}

}  // namespace

std::string shown(const std::optional<std::string>& address) {
  auto c = read(address);
  if (!c || !c->scheme) return "";
  // Built up from the wanted components rather than cut from the text, so the query and fragment
  // are left out by not being added.
  std::string out = *c->scheme + ":";
  if (c->host) {
    out += "//" + *c->host;
    if (c->port) out += ":" + std::to_string(*c->port);
  }
  return out + c->path;
}

bool hasQuery(const std::optional<std::string>& address) {
  auto c = read(address);
  return c && (c->query || c->fragment);
}

std::string host(const std::optional<std::string>& address) {
  auto c = read(address);
  return c && c->host ? *c->host : "";
}

Note note(const std::string& reason, const std::optional<std::string>& address) {
  Note n;
  // Without a ":" the whole reason is kept; "STOPPED_READ:card" becomes "STOPPED_READ", while the
  // entry below keeps the full text.
  n.reason = reason.substr(0, reason.find(':'));
  auto c = read(address);
  n.host = c && c->host ? *c->host : "";
  std::string where = "?";
  if (!n.host.empty()) where = n.host;
  else if (c && c->scheme) where = *c->scheme;
  n.entry = reason + " " + where;
  n.length = address ? Text::charCount(*address) : 0;
  return n;
}

void keepLast(std::vector<std::string>& log, std::string entry, std::size_t limit) {
  log.push_back(std::move(entry));
  // With 201 entries and a limit of 200 the oldest one goes.
  if (log.size() > limit) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - limit));
}

}  // namespace qvn::SiteAddress
