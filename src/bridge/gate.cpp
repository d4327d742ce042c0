/*
 * Decides which page messages may reach a command. readBody turns the raw text into JSON; admit
 * then tests the sending frame and view before it looks at the body, and the first failed test
 * ends in nothing, with no reason given. `allowed` is compared exactly, so it must have the form
 * originText builds.
 */
#include "bridge/gate.h"

#include "rules/url.h"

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

std::optional<Admitted> admit(const Meta& meta, const nlohmann::json& body, std::string_view allowed) {
  if (!meta.mainFrame) return std::nullopt;
  if (!meta.fromMainView) return std::nullopt;
  if (!meta.viewURL) return std::nullopt;
  if (!Rules::siteOrigin(*meta.viewURL, allowed)) return std::nullopt;
  if (originText(meta.origin) != allowed) return std::nullopt;
  if (!body.is_object()) return std::nullopt;
  auto cmd = body.find("cmd");
  if (cmd == body.end() || !cmd->is_string()) return std::nullopt;
  auto args = body.find("args");
  return Admitted{cmd->get<std::string>(),
                  args != body.end() && args->is_object() ? *args : nlohmann::json::object()};
}

// Bad JSON gives a discarded value, not an exception; admit refuses it as no object.
nlohmann::json readBody(std::string_view text) {
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace qvn::Gate
