/*
 * Checks and shapes a relay request that carries the user's own provider key. prepare leads: it
 * takes the text fields the page sent, tests them against the lists and shape rules here, gets the
 * stored key and model through two callbacks, and returns either a complete request or an error
 * text. Because storage sits behind those callbacks, this code opens neither the keyring nor the
 * settings file itself.
 */
#include "base/config.h"
#include "core/assistants/own-keys.h"
#include "core/rules/url.h"

namespace qvn {
namespace {

bool printableAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

bool modelHead(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool modelTail(char c) { return modelHead(c) || c == '.' || c == '_' || c == ':' || c == '-'; }

}  // namespace

const std::vector<std::string>& OwnKeys::providers() {
  static const std::vector<std::string> list = {"anthropic", "openai"};
  return list;
}

// The empty result doubles as the mark of an unknown provider, which known relies on. A new
// provider therefore needs a name here as well as an entry in providers.
std::string OwnKeys::name(const std::string& provider) {
  if (provider == "anthropic") return "Anthropic";
  if (provider == "openai") return "OpenAI";
  return {};
}

bool OwnKeys::known(const std::string& provider) { return !name(provider).empty(); }

std::string OwnKeys::service() { return Config::bundleID() + ".own-ai"; }

// Printable ASCII only, so bytes and characters are the same count here.
bool OwnKeys::validKey(std::string_view text) {
  return text.size() >= 20 && text.size() <= Limits::key && printableAscii(text);
}

// A whole-text match: unlike a "$" anchor, a trailing line break never passes,
// since the name goes into a header.
bool OwnKeys::validModel(std::string_view text) {
  // The empty test must precede front(), which is undefined on an empty view. "a-1.0" passes; "-a"
  // and "A1" fail on their first character.
  if (text.empty() || text.size() > 64 || !modelHead(text.front())) return false;
  for (char c : text.substr(1))
    if (!modelTail(c)) return false;
  return true;
}

bool OwnKeys::validBearer(std::string_view text) {
  return !text.empty() && text.size() <= 8192 && printableAscii(text);
}

std::string OwnKeys::modelKey(const std::string& provider) { return "ownKeyModel." + provider; }

// Matched as whole strings, so "/api/ask-chat/" or a path with a query is refused.
const std::set<std::string>& OwnKeys::allowedPaths() {
  static const std::set<std::string> paths = {"/api/ask-chat"};
  return paths;
}

OwnKeys::Headers OwnKeys::headers(const std::string& provider, const std::string& key, const std::string& model,
                                  const std::string& bearer) {
  // The values are inserted unchecked: callers validate them first, as prepare does. `model` is
  // ignored for providers other than "openai".
  Headers h = {{"Content-Type", "application/json"},
               {"Authorization", "Bearer " + bearer},
               {"x-qvn-own-provider", provider},
               {"x-qvn-own-key", key}};
  if (provider == "openai") h["x-qvn-own-model"] = model;
  return h;
}

OwnKeys::Prepared OwnKeys::prepare(const Json& args, const std::string& origin,
                                   const std::function<std::optional<std::string>(const std::string&)>& readKey,
                                   const std::function<std::string(const std::string&)>& readModel) {
  const auto refuse = [](const char* text) { return Prepared{std::nullopt, std::string(text)}; };
  // Returns a pointer into `args`, not a copy, or nullptr if the field is missing or not a string,
  // or `args` is no object.
  const auto text = [&](const char* name) -> const std::string* {
    if (!args.is_object()) return nullptr;
    auto it = args.find(name);
    return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const auto* provider = text("provider");
  // Everything the page sent is tested before readKey is called, so a malformed request never
  // causes a keyring access.
  if (provider == nullptr || !known(*provider)) return refuse(errRelayArgs);
  const auto* path = text("path");
  if (path == nullptr || allowedPaths().count(*path) == 0) return refuse(errRelayArgs);
  const auto* bearer = text("bearer");
  if (bearer == nullptr || !validBearer(*bearer)) return refuse(errRelayArgs);
  const auto* body = text("body");
  // The size is in bytes, and an empty body is accepted.
  if (body == nullptr || body->size() > Limits::body) return refuse(errRelayArgs);
  const std::string url = origin + *path;
  const auto parts = Rules::comps(url);
  // Guards against an `origin` that gives no full address: an empty one would leave only
  // "/api/ask-chat", with neither scheme nor host.
  if (!parts || !parts->scheme || !parts->host || parts->host->empty() || !Rules::originString(*parts))
    return refuse(errRelayArgs);

  // What was stored is checked again before it goes into a header.
  const auto key = readKey(*provider);
  if (!key || !validKey(*key)) return refuse(errNoKey);
  std::string model;
  // The model is looked up only where it is sent; for the other provider it stays empty, and no
  // stored name is required.
  if (*provider == "openai") {
    model = readModel(*provider);
    if (!validModel(model)) return refuse(errNoModel);
  }

  RelayRequest request;
  request.url = url;
  request.headers = headers(*provider, *key, model, *bearer);
  request.headers["Origin"] = origin;
  request.body = *body;
  request.cap = Limits::reply;
  return Prepared{std::move(request), std::nullopt};
}

}  // namespace qvn
