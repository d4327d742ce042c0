/*
 * Splits an address into its components by RFC 3986 and compares origins as text. comps cuts the
 * fragment, query and scheme off in that order, hands the authority to parseAuthority and takes
 * what remains as the path; one invalid character anywhere makes the whole text unreadable.
 * originString then puts scheme, host and port into a single spelling, which siteOrigin compares
 * with the allowed origin. rfcForm is a separate step for text that comps would otherwise refuse,
 * and comps does not call it.
 */
#include "core/rules/url.h"

#include <cctype>

#include "base/hex.h"
#include "base/text.h"

namespace qvn::Rules {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or a
// well-formed percent escape.
bool validPart(std::string_view s, std::string_view extra) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both hex digits must lie inside this part: "%41" passes, while "%4" at the end fails even
      // if more text follows in the next component.
      if (i + 2 >= s.size()) return false;
      if (!Hex::isDigit(s[i + 1]) || !Hex::isDigit(s[i + 2])) return false;
      i += 2;
      continue;
    }
    if (isUnreserved(c) || isSubDelim(c) || extra.find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

bool validScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s)
    if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
  return true;
}

bool validIPLiteral(std::string_view h) {
  // "[" ( IPv6address / IPvFuture ) "]": checked for its character set only;
  // the rules compare hosts as text.
  if (h.size() < 3 || h.front() != '[' || h.back() != ']') return false;
  std::string_view in = h.substr(1, h.size() - 2);
  // in[0] exists because the length test above guarantees at least one character between the
  // brackets.
  if (in[0] == 'v' || in[0] == 'V') return validPart(in.substr(1), ":");
  for (char c : in)
    if (!(Hex::isDigit(c) || c == ':' || c == '.')) return false;
  return in.find(':') != std::string_view::npos;
}

bool parseAuthority(std::string_view a, Comps& c) {
  // The last "@" ends the user information. An earlier one would then sit inside info, where
  // validPart refuses it, so "a@b@h" fails as a whole.
  auto at = a.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view info = a.substr(0, at);
    if (!validPart(info, ":")) return false;
    // The first colon divides, so "u:p:q" has user "u" and password "p:q". "u:" has an empty
    // password, which is still present and makes noUserInfo false.
    auto colon = info.find(':');
    if (colon == std::string_view::npos) {
      c.user = std::string(info);
    } else {
      c.user = std::string(info.substr(0, colon));
      c.password = std::string(info.substr(colon + 1));
    }
    a = a.substr(at + 1);
  }
  std::string_view host = a;
  std::string_view port;
  bool hasPort = false;
  // A bracketed host is cut at "]" first, because the colons inside it would otherwise be taken
  // for the start of a port.
  if (!a.empty() && a.front() == '[') {
    auto close = a.find(']');
    if (close == std::string_view::npos) return false;
    host = a.substr(0, close + 1);
    std::string_view rest = a.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      hasPort = true;
    }
    if (!validIPLiteral(host)) return false;
  } else {
    auto colon = a.find(':');
    if (colon != std::string_view::npos) {
      host = a.substr(0, colon);
      port = a.substr(colon + 1);
      hasPort = true;
    }
    if (!validPart(host, "")) return false;
  }
  c.host = std::string(host);
  // "h:" leaves the port unset and so has the same origin as "h".
  if (hasPort && !port.empty()) {
    std::uint64_t v = 0;
    for (char ch : port) {
      if (!isDigit(ch)) return false;
      v = v * 10 + static_cast<std::uint64_t>(ch - '0');
      // Checking after each digit keeps v far below the 64-bit limit however long the text is, and
      // guarantees that the cast to 32 bits loses nothing.
      if (v > 0xFFFFFFFFull) return false;
    }
    c.port = static_cast<std::uint32_t>(v);
  }
  return true;
}

}  // namespace

std::string rfcForm(std::string_view url) {
  std::size_t start = 0;
  if (auto colon = url.find(':'); colon != std::string_view::npos && validScheme(url.substr(0, colon))) {
    start = colon + 1;
    // The authority is copied untouched up to the first "/", "?" or "#"; escaping there could
    // change the host. Without a valid scheme start stays 0 and the whole text is escaped where
    // needed.
    if (url.substr(start, 2) == "//") {
      auto end = url.find_first_of("/?#", start + 2);
      start = end == std::string_view::npos ? url.size() : end;
    }
  }
  std::string out(url.substr(0, start));
  bool inFragment = false;
  for (std::size_t i = start; i < url.size(); ++i) {
    char c = url[i];
    bool keep;
    if (c == '#') {
      // The first "#" begins the fragment and stays; any later one becomes "%23", since comps
      // would refuse it raw.
      keep = !inFragment;
      inFragment = true;
    } else if (c == '%') {
      // A well-formed escape stays as it is, so it is not escaped twice; a stray "%" becomes
      // "%25", turning "100%" into "100%25".
      keep = i + 2 < url.size() && Hex::isDigit(url[i + 1]) && Hex::isDigit(url[i + 2]);
    } else {
      keep = isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
    }
    if (keep) {
      out += c;
    } else {
      Hex::appendPercent(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::optional<Comps> comps(std::string_view text) {
  Comps c;
  std::string_view rest = text;

  // Fragment, then query: their delimiters cannot occur earlier unescaped.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    // The fragment must go first because it may contain "?": "a#b?c" has the fragment "b?c" and no
    // query.
    std::string_view frag = rest.substr(hash + 1);
    if (!validPart(frag, ":@/?")) return std::nullopt;
    c.fragment = std::string(frag);
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    std::string_view query = rest.substr(q + 1);
    if (!validPart(query, ":@/?")) return std::nullopt;
    c.query = std::string(query);
    rest = rest.substr(0, q);
  }

  // A scheme is the text before the first ":" when no "/" comes first.
  auto colon = rest.find(':');
  auto slash = rest.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    std::string_view scheme = rest.substr(0, colon);
    if (!validScheme(scheme)) return std::nullopt;  // a relative path's first segment may not hold ":"
    c.scheme = std::string(scheme);
    rest = rest.substr(colon + 1);
  }

  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    auto end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    if (!parseAuthority(authority, c)) return std::nullopt;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  if (!validPart(rest, ":@/")) return std::nullopt;
  c.path = std::string(rest);
  return c;
}

std::optional<std::string> originString(const Comps& c) {
  if (!c.scheme) return std::nullopt;
  std::string scheme = Text::asciiLower(*c.scheme);
  // Escapes in a host are not decoded, so one host could have several spellings; refusing them
  // keeps the text comparison in siteOrigin meaningful.
  if (!c.host || c.host->empty() || c.host->find('%') != std::string::npos) return std::nullopt;
  std::string text = scheme + "://" + Text::asciiLower(*c.host);
  if (!c.port) return text;
  if ((scheme == "https" && *c.port == 443) || (scheme == "http" && *c.port == 80)) return text;
  return text + ":" + std::to_string(*c.port);
}

bool noUserInfo(const Comps& c) { return (!c.user || c.user->empty()) && !c.password; }

bool siteOrigin(std::string_view url, std::string_view allowed) {
  auto c = comps(url);
  if (!c || !c->scheme) return false;
  std::string scheme = Text::asciiLower(*c->scheme);
  if (scheme != "http" && scheme != "https") return false;
  if (!noUserInfo(*c)) return false;
  auto o = originString(*c);
  // `allowed` is compared as it stands, so it must already have originString's form: lower case,
  // no default port and no trailing slash.
  return o && *o == allowed;
}

}  // namespace qvn::Rules
