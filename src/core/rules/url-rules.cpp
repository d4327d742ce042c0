/*
 * Answers yes-or-no questions about addresses and builds the shell's own offline and refused page
 * addresses. Most checks split the text with comps or compare its origin through siteOrigin, and
 * text that comps cannot read never counts as allowed. A refused address makes a round trip:
 * refusedURL encodes it behind a fixed prefix, and refusedTarget recognises that prefix and
 * decodes the rest.
 */
#include "core/rules/url-rules.h"

#include "base/hex.h"
#include "base/text.h"
#include "core/rules/constants.h"
#include "core/rules/url.h"

namespace qvn::Rules {
namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Letters, digits and "-._~" kept, every other byte as "%XX".
std::string encodeAfter(std::string out, std::string_view to) {
  // The loop variable is unsigned so that bytes from 0x80 up reach appendPercent as positive
  // values; a multi-byte UTF-8 character becomes one escape per byte.
  for (unsigned char ch : to) {
    // "%", "&" and "#" are not kept, so an address with its own escapes, query or fragment stays
    // one value after "to=" and a single decoding restores it.
    bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                ch == '.' || ch == '_' || ch == '~';
    if (keep) {
      out += static_cast<char>(ch);
    } else {
      Hex::appendPercent(out, ch);
    }
  }
  return out;
}

constexpr std::string_view kRefusedPrefix = "qvn-shell://localhost/refused.html?to=";

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string prodHost() {
  auto c = comps(prodOrigin);
  return c && c->host ? *c->host : std::string();
}

bool isOfflinePage(std::string_view url) {
  auto c = comps(url);
  if (!c) return false;
  if (c->scheme != shellScheme) return false;
  if (c->host != "localhost") return false;
  if (c->port || !noUserInfo(*c)) return false;
  if (c->path != "/offline.html") return false;
  return !c->fragment;
}

bool staysInside(std::string_view url, std::string_view allowed) {
  return siteOrigin(url, allowed) || isOfflinePage(url);
}

std::string offlineURL(std::string_view to) { return encodeAfter("qvn-shell://localhost/offline.html?to=", to); }

bool mainRequestRefused(std::string_view url, std::string_view allowed) {
  auto c = comps(url);
  if (!c) return false;  // WebKit sends nothing it cannot read either
  const std::string scheme = c->scheme ? Text::asciiLower(*c->scheme) : std::string();
  // Other schemes, such as "about:" or "mailto:", give false here, so this answer alone does not
  // mean the address may load; staysInside tells that.
  return (scheme == "http" || scheme == "https") && !siteOrigin(url, allowed);
}

std::string refusedURL(std::string_view to) { return encodeAfter(std::string(kRefusedPrefix), to); }

std::optional<std::string> refusedTarget(std::string_view url) {
  if (url.substr(0, kRefusedPrefix.size()) != kRefusedPrefix) return std::nullopt;
  std::string_view rest = url.substr(kRefusedPrefix.size());
  // encodeAfter escapes both characters, so a raw one shows that the text did not come from
  // refusedURL.
  if (rest.empty() || rest.find_first_of("#&") != std::string_view::npos) return std::nullopt;
  return Hex::percentDecode(rest);
}

bool micAllowed(std::string_view origin, bool mainFrame, bool microphoneOnly, std::string_view allowed) {
  if (!mainFrame || !microphoneOnly) return false;
  return siteOrigin(std::string(origin) + "/", allowed);
}

std::optional<std::string> privacyURL(std::string_view kind) {
  // GNOME Settings has no speech-recognition panel; the page's speech input
  // goes through the microphone, so both words open the microphone panel.
  if (kind == "microphone") return std::string("gnome-control-center:microphone");
  if (kind == "speech") return std::string("gnome-control-center:microphone");
  return std::nullopt;
}

bool updateFeedAllowed(std::string_view url, bool release) {
  auto c = comps(url);
  if (!c) return false;
  if (c->user || c->password || c->query || c->fragment) return false;
  if (!endsWith(c->path, ".xml")) return false;
  // Any port number refuses, even the default 443.
  if (c->scheme == "https" && c->host && Hex::percentDecode(*c->host) == prodHost() && !c->port) return true;
  if (release) return false;
  return c->scheme == "http" && c->host == "127.0.0.1" && c->port.has_value();
}

bool updateKeyShape(std::string_view key) {
  if (key.size() != 44) return false;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '=') {
      // Padding may stand only at index 42 or 43, and the branch below refuses a character that
      // follows it, so "=A" at the end fails.
      if (i < key.size() - 2) return false;
      ++pad;
    } else if (pad > 0 || base64Value(key[i]) < 0) {
      return false;
    }
  }
  // 44 characters hold 33 bytes before padding, so exactly one "=" gives 32; none would give 33
  // and two would give 31.
  return key.size() / 4 * 3 - pad == 32;
}

}  // namespace qvn::Rules
