#include "core/assistants/own-keys.h"

#include <memory>

#include "base/main-hop.h"
#include "base/text.h"
#include "core/linux/secret-store.h"
#include "core/linux/user-defaults.h"

namespace qvn {

OwnKeys::OwnKeys() = default;

OwnKeys::OwnKeys(Options options) : options_(std::move(options)) {}

std::filesystem::path OwnKeys::defaultsFile() const {
  return options_.defaults.empty() ? UserDefaults::standardPath() : options_.defaults;
}

std::optional<std::string> OwnKeys::read(const std::string& provider) const {
  return SecretStore::read(service(), provider);
}

std::string OwnKeys::model(const std::string& provider) const {
  return UserDefaults(defaultsFile()).string(modelKey(provider)).value_or("");
}

OwnKeys::Json OwnKeys::list() const {
  Json out = Json::array();
  for (const auto& p : providers())
    out.push_back({{"provider", p},
                   {"name", name(p)},
                   {"saved", SecretStore::exists(service(), p)},
                   {"model", model(p)}});
  return out;
}

void OwnKeys::edit(const std::string& provider, const Ask& ask, AnswerDone done) {
  if (!known(provider)) return done(Answer::fail(errUnknownProvider));
  Prompt prompt;
  prompt.provider = provider;
  prompt.name = name(provider);
  prompt.saved = SecretStore::exists(service(), provider);
  prompt.openai = provider == "openai";
  if (prompt.openai) prompt.model = model(provider);
  ask(prompt, [this, provider, done = std::move(done)](Choice choice) { done(apply(provider, choice)); });
}

Answer OwnKeys::apply(const std::string& provider, const Choice& choice) {
  if (!known(provider)) return Answer::fail(errUnknownProvider);
  UserDefaults defaults(defaultsFile());
  if (choice.button == Button::cancel) return Answer::ok(list());
  if (choice.button == Button::remove) {
    SecretStore::erase(service(), provider);
    defaults.remove(modelKey(provider));
    return Answer::ok(list());
  }
  const bool openai = provider == "openai";
  const std::string key = Text::trim(choice.key);
  const std::string modelName = openai ? Text::trim(choice.model) : std::string();
  if (openai && !validModel(modelName)) return Answer::fail(errModelShape);
  if (key.empty()) {
    if (!SecretStore::exists(service(), provider)) return Answer::fail(errKeyMissing);
  } else if (!validKey(key)) {
    return Answer::fail(errKeyShape);
  } else if (!SecretStore::write(service(), provider, "クオルバニ問題集: " + name(provider) + " の API の鍵",
                                 key, options_.collection)) {
    return Answer::fail(errKeychain);
  }
  if (openai) defaults.set(modelKey(provider), modelName);
  return Answer::ok(list());
}

void OwnKeys::request(const Json& args, const std::string& origin, AnswerDone done) {
  // The key is read on the worker too: an unlock prompt of the Secret Service
  // must not hold the main loop.
  auto result = std::make_shared<Answer>();
  offMain(
      [this, args, origin, result] {
        auto prepared = prepare(
            args, origin, [this](const std::string& p) { return read(p); },
            [this](const std::string& p) { return model(p); });
        if (!prepared.request) {
          *result = Answer::fail(*prepared.error);
          return;
        }
        prepared.request->seconds = options_.seconds;
        *result = relaySend(*prepared.request);
      },
      [result, done = std::move(done)] { done(std::move(*result)); });
}

}  // namespace qvn
