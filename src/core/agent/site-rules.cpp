#include "core/agent/site-rules.h"

#include <arpa/inet.h>

#include <algorithm>

#include "base/chars.h"
#include "base/hex.h"
#include "base/text.h"
#include "core/agent/host-ascii.h"
#include "core/rules/url.h"

namespace qvn::AgentRules {
namespace {

constexpr const char* kTooLong = "URL: URL が長すぎます";
constexpr const char* kSchemeWeb = "SCHEME: http か https のページだけ開けます";
constexpr const char* kUserInfo = "URL: 利用者名つきの URL は開けません";
constexpr const char* kNoHost = "URL: ホストがありません";
constexpr const char* kBadV4 = "PRIVATE: IP の書き方を読めないので開きません";
constexpr const char* kBadV6 = "URL: IP の書き方を読めないので開きません";
constexpr const char* kLoopback = "PRIVATE: このコンピュータの中のページは開けません";
constexpr const char* kPrivate = "PRIVATE: 家や会社の中の機械のページは開けません";
constexpr const char* kHttpsOnly = "SCHEME: https のページだけ開けます";
constexpr const char* kBlocked = "BLOCKED: 危険なサイトの一覧に載っているので開きません";

// Counting characters walks the whole text: an address far beyond any
// character limit is refused on its bytes first.
constexpr std::size_t kBytesPerChar = 16;

const char* const kInternalSuffixes[] = {".local", ".lan", ".home", ".internal", ".intranet", ".corp", ".home.arpa"};

bool endsWithText(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The address with every character a URL may not hold percent-encoded.
std::string lenientForm(std::string_view text) {
  static const std::string_view allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:/?#[]@";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && Hex::isDigit(text[i + 1]) && Hex::isDigit(text[i + 2])) {
      out += c;
      continue;
    }
    if (c != '%' && allowed.find(c) != std::string_view::npos) {
      out += c;
      continue;
    }
    Hex::appendPercent(out, static_cast<unsigned char>(c));
  }
  return out;
}

std::optional<std::uint32_t> embeddedV4(const V6& b) {
  static const std::uint8_t nat64[12] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  bool compatible = std::all_of(b.begin(), b.begin() + 12, [](std::uint8_t x) { return x == 0; });
  bool mapped =
      std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) && b[10] == 0xFF && b[11] == 0xFF;
  bool translated = std::equal(b.begin(), b.begin() + 12, nat64);
  if (!compatible && !mapped && !translated) return std::nullopt;
  return (std::uint32_t(b[12]) << 24) | (std::uint32_t(b[13]) << 16) | (std::uint32_t(b[14]) << 8) | b[15];
}

bool loopbackHTTP(const std::string& host) {
  if (host == "localhost") return true;
  if (auto v4 = parseV4(host)) return (*v4 >> 24) == 127;
  std::string h = host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (auto v6 = parseV6(h)) return isLoopbackV6(*v6);
  return false;
}

// Steps from the scheme on, shared by both readings; `scheme` and `host` lower case.
std::optional<std::string> judge(const std::string& scheme, bool hasUserInfo, const std::optional<std::string>& host,
                                 bool allowLoopback, const Blocklist& blocklist) {
  if (scheme != "https" && scheme != "http") return kSchemeWeb;
  if (hasUserInfo) return kUserInfo;
  if (!host || host->empty()) return kNoHost;
  if (auto p = hostProblem(*host, allowLoopback)) return p;
  if (scheme == "http" && !(allowLoopback && loopbackHTTP(*host))) return kHttpsOnly;
  if (blocklist.contains(*host)) return kBlocked;
  return std::nullopt;
}

}  // namespace

std::optional<WebKitReading> webkitReading(std::string_view address) {
  // Leading and trailing controls and blanks go; tabs and line breaks anywhere.
  std::size_t b = 0, e = address.size();
  while (b < e && static_cast<unsigned char>(address[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(address[e - 1]) <= 0x20) --e;
  std::string s;
  for (char c : address.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  auto colon = s.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string scheme = Text::asciiLower(s.substr(0, colon));
  if (!((scheme[0] >= 'a' && scheme[0] <= 'z'))) return std::nullopt;
  for (char c : scheme)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return std::nullopt;
  WebKitReading r;
  r.scheme = scheme;
  if (scheme != "http" && scheme != "https") return r;

  std::size_t i = colon + 1;
  while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i;
  std::size_t end = s.find_first_of("/\\?#", i);
  std::string authority = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
  if (auto at = authority.rfind('@'); at != std::string::npos) {
    r.hasUserInfo = true;
    authority = authority.substr(at + 1);
  }
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    r.host = Text::asciiLower(authority.substr(0, close + 1));
    return r;
  }
  host = authority.substr(0, authority.find(':'));
  std::string decoded = Hex::percentDecode(host);
  for (char c : decoded) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos)
      return std::nullopt;
  }
  bool ascii = std::all_of(decoded.begin(), decoded.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    r.host = Text::asciiLower(decoded);
  } else {
    auto mapped = HostASCII::map(decoded);
    if (!mapped) return std::nullopt;
    r.host = Text::asciiLower(*mapped);
  }
  return r;
}

std::optional<std::string> siteProblem(std::string_view address, bool allowLoopback, const Blocklist& blocklist,
                                       std::size_t maxLength) {
  if (address.size() > maxLength) {
    if (address.size() / kBytesPerChar > maxLength || Text::charCount(address) > maxLength) return kTooLong;
  }
  auto c = Rules::comps(address);
  if (!c) c = Rules::comps(lenientForm(address));
  if (!c || !c->scheme) return unreadableURL;
  std::optional<std::string> host;
  if (c->host) host = Text::asciiLower(*c->host);
  if (auto p = judge(Text::asciiLower(*c->scheme), c->user || c->password, host, allowLoopback, blocklist)) return p;

  auto w = webkitReading(address);
  if (!w || w->scheme != Text::asciiLower(*c->scheme)) return unreadableURL;
  return judge(w->scheme, w->hasUserInfo, w->host, allowLoopback, blocklist);
}

std::optional<std::string> hostProblem(std::string_view host, bool allowLoopback) {
  std::string h = Text::asciiLower(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (!h.empty() && h.back() == '.') h.pop_back();
  auto ip4 = parseV4(h);
  auto ip6 = parseV6(h);
  if (lastLabelIsNumeric(h) && !ip4) return kBadV4;
  if (h.find(':') != std::string::npos && !ip6) return kBadV6;
  if (h == "localhost" || endsWithText(h, ".localhost") || (ip4 && (*ip4 >> 24) == 127) ||
      (ip6 && isLoopbackV6(*ip6))) {
    if (allowLoopback) return std::nullopt;
    return kLoopback;
  }
  if (ip6) return isPrivateV6(*ip6) ? std::optional<std::string>(kPrivate) : std::nullopt;
  if (ip4) return isPrivateV4(*ip4) ? std::optional<std::string>(kPrivate) : std::nullopt;
  if (h.find('.') == std::string::npos) return kPrivate;
  for (const char* suffix : kInternalSuffixes)
    if (endsWithText(h, suffix)) return kPrivate;
  return std::nullopt;
}

bool lastLabelIsNumeric(std::string_view text) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!piece.empty()) last = piece;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (last.empty()) return false;
  if (last.substr(0, 2) == "0x") return std::all_of(last.begin() + 2, last.end(), Hex::isDigit);
  return std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> parseV4(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!Hex::isDigit(c) && c != '.' && c != 'x') return std::nullopt;
  if (!lastLabelIsNumeric(text)) return std::nullopt;
  std::string s(text);
  in_addr a{};
  if (inet_aton(s.c_str(), &a) == 0) return std::nullopt;
  return ntohl(a.s_addr);
}

std::optional<V6> parseV6(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  std::string s(text);
  V6 out{};
  if (inet_pton(AF_INET6, s.c_str(), out.data()) != 1) return std::nullopt;
  return out;
}

bool isLoopbackV6(const V6& b) {
  bool one = std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; }) && b[15] == 1;
  if (one) return true;
  auto v4 = embeddedV4(b);
  return v4 && (*v4 >> 24) == 127;
}

bool isPrivateV4(std::uint32_t a) {
  auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
         in(0xAC100000, 12) || in(0xC0000000, 24) || in(0xC0A80000, 16) || in(0xC6120000, 15) || a >= 0xE0000000u;
}

bool isPrivateV6(const V6& b) {
  if (std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; })) return true;
  if (auto v4 = embeddedV4(b)) return *v4 == 0 || isPrivateV4(*v4);
  if (b[0] == 0xFC || b[0] == 0xFD) return true;
  if (b[0] == 0x20 && b[1] == 0x02)
    return isPrivateV4((std::uint32_t(b[2]) << 24) | (std::uint32_t(b[3]) << 16) | (std::uint32_t(b[4]) << 8) | b[5]);
  if (b[0] == 0xFF) return true;
  if (b[0] == 0xFE && b[1] >= 0x80) return true;
  return false;
}

bool isLoopbackIP(std::string_view text) {
  if (auto v4 = parseV4(text)) return (*v4 >> 24) == 127;
  if (auto v6 = parseV6(text)) return isLoopbackV6(*v6);
  return false;
}

std::optional<std::string> resolvedProblem(std::string_view ipText, bool allowLoopback) {
  std::string s(ipText);
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    std::uint32_t a = ntohl(a4.s_addr);
    if ((a >> 24) == 127) return allowLoopback ? std::nullopt : std::optional<std::string>(kLoopback);
    return isPrivateV4(a) ? std::optional<std::string>(kPrivate) : std::nullopt;
  }
  if (auto v6 = parseV6(s)) {
    if (isLoopbackV6(*v6)) return allowLoopback ? std::nullopt : std::optional<std::string>(kLoopback);
    return isPrivateV6(*v6) ? std::optional<std::string>(kPrivate) : std::nullopt;
  }
  return kBadV4;
}

}  // namespace qvn::AgentRules
