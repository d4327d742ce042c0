#include "core/bridge/gate.h"

#include "core/rules/url.h"

namespace qvn::Gate {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string originText(const FrameOrigin& origin) {
  std::string protocol = lower(origin.protocol);
  std::string text = protocol + "://" + lower(origin.host);
  std::uint32_t defaultPort = protocol == "https" ? 443 : protocol == "http" ? 80 : 0;
  if (origin.port != 0 && origin.port != defaultPort) text += ":" + std::to_string(origin.port);
  return text;
}

FrameOrigin parseOrigin(std::string_view text) {
  FrameOrigin o;
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return o;
  std::string_view rest = text.substr(sep + 3);
  std::string_view host = rest, port;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return o;
    host = rest.substr(0, close + 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return o;
      port = rest.substr(close + 2);
    }
  } else if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  std::uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9' || value > 6553500) return o;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  o.protocol = std::string(text.substr(0, sep));
  o.host = std::string(host);
  o.port = value;
  return o;
}

// The view's address is the same for every call of a page: its verdict is
// kept for exactly that address and origin.
bool viewOnOrigin(const std::string& url, std::string_view allowed) {
  thread_local std::string lastURL, lastAllowed;
  thread_local bool lastVerdict = false;
  if (url != lastURL || allowed != lastAllowed) {
    lastVerdict = Rules::siteOrigin(url, allowed);
    lastURL = url;
    lastAllowed = std::string(allowed);
  }
  return lastVerdict;
}

bool metaPasses(const Meta& meta, std::string_view allowed) {
  if (!meta.mainFrame) return false;
  if (!meta.fromMainView) return false;
  if (!meta.viewURL) return false;
  if (!viewOnOrigin(*meta.viewURL, allowed)) return false;
  return originText(meta.origin) == allowed;
}

std::optional<Admitted> admit(const Meta& meta, nlohmann::json body, std::string_view allowed) {
  if (!metaPasses(meta, allowed)) return std::nullopt;
  if (!body.is_object()) return std::nullopt;
  auto cmd = body.find("cmd");
  if (cmd == body.end() || !cmd->is_string()) return std::nullopt;
  auto args = body.find("args");
  // The arguments are moved, not copied: they may carry a large snapshot.
  return Admitted{cmd->get<std::string>(),
                  args != body.end() && args->is_object() ? std::move(*args) : nlohmann::json::object()};
}

namespace {

// The code unit of a "\uXXXX" escape starting at `at` (the backslash), or -1.
int escapedUnit(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool high(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Escapes of unpaired surrogates become "\ufffd"; nothing else changes.
std::string pairSurrogates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool inString = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (!inString) {
      if (c == '"') inString = true;
      out += c;
      continue;
    }
    if (c == '"') {
      inString = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= s.size()) {
      out += c;
      continue;
    }
    int u = escapedUnit(s, i);
    if (u < 0) {  // another escape: copy it whole
      out += c;
      out += s[++i];
      continue;
    }
    if (high(u) && low(escapedUnit(s, i + 6))) {
      out.append(s.substr(i, 12));
      i += 11;
    } else if (high(u) || low(u)) {
      out += "\\ufffd";
      i += 5;
    } else {
      out.append(s.substr(i, 6));
      i += 5;
    }
  }
  return out;
}

}  // namespace

nlohmann::json readBody(std::string_view text) {
  auto body = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!body.is_discarded() || text.find("\\u") == std::string_view::npos) return body;
  std::string mended = pairSurrogates(text);
  return nlohmann::json::parse(mended.begin(), mended.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace qvn::Gate
