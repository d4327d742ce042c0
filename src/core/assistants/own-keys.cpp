/*
 * Stores provider keys in the Secret Service and model names in user defaults, and sends relay
 * requests with them. Keyring work goes through keychainStep, which runs it on a worker under a
 * deadline and replies on the main context. Editing first looks up whether a key is saved, then
 * asks the user, then changes the keyring, then the defaults, and answers with a fresh list. The
 * callbacks hold copies of the options and not the object, so they can finish after it has gone.
 */
#include "core/assistants/own-keys.h"

#include <chrono>
#include <memory>

#include "base/main-hop.h"
#include "base/text.h"
#include "core/linux/secret-store.h"
#include "core/settings/user-defaults.h"

namespace qvn {

namespace {

using Json = OwnKeys::Json;
using Clock = SecretStore::Clock;

std::filesystem::path defaultsFile(const OwnKeys::Options& o) {
  return o.defaults.empty() ? UserDefaults::standardPath() : o.defaults;
}

// A name that was never stored comes back empty; validModel refuses that, so a relay request for
// "openai" ends in errNoModel.
std::string model(const OwnKeys::Options& o, const std::string& provider) {
  return UserDefaults(defaultsFile(o)).string(OwnKeys::modelKey(provider)).value_or("");
}

// Runs `step` (Secret Service calls within one bound of `seconds`) on a
// worker; its answer, or errKeychain when the keyring passed the bound, goes
// to `done` on the main context.
void keychainStep(double seconds, std::function<Answer(const SecretStore::Bound&)> step, AnswerDone done) {
  // Shared by both lambdas: the worker fills it, and the main-context callback moves the answer
  // out afterwards.
  auto result = std::make_shared<Answer>();
  // Only the length is fixed here. The deadline is computed when the worker starts, so time spent
  // waiting for a worker does not use it up.
  const auto bound = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  offMain(
      [step = std::move(step), result, bound](const WorkToken& token) {
        try {
          *result = step(SecretStore::Bound{Clock::now() + bound, token.cancellable()});
        } catch (const SecretStore::Timeout&) {
          *result = Answer::fail(OwnKeys::errKeychain);
        }
      },
      [result, done = std::move(done)] { done(std::move(*result)); });
}

void listWith(const OwnKeys::Options& o, AnswerDone done) {
  keychainStep(
      o.listSeconds,
      [o](const SecretStore::Bound& until) {
        // All providers share one deadline, so a slow first lookup leaves less time for the
        // second. If it passes, the whole list is replaced by the error, not returned in part.
        Json out = Json::array();
        for (const auto& p : OwnKeys::providers())
          out.push_back({{"provider", p},
                         {"name", OwnKeys::name(p)},
                         {"saved", SecretStore::exists(OwnKeys::service(), p, until)},
                         {"model", model(o, p)}});
        return Answer::ok(std::move(out));
      },
      std::move(done));
}

// The answer of the dialog's buttons. The keychain is changed on a worker;
// user defaults are changed on the main thread, where every other writer of
// that file runs.
void applyWith(const OwnKeys::Options& o, const std::string& provider, const OwnKeys::Choice& choice, AnswerDone done) {
  using Button = OwnKeys::Button;
  if (!OwnKeys::known(provider)) return done(Answer::fail(OwnKeys::errUnknownProvider));
  // Cancelling changes nothing but still answers with the current list, the same shape as after a
  // change.
  if (choice.button == Button::cancel) return listWith(o, std::move(done));
  if (choice.button == Button::remove) {
    keychainStep(
        o.keyringSeconds,
        [provider](const SecretStore::Bound& until) {
          // A failed deletion is not reported: the list shows what is left.
          SecretStore::erase(OwnKeys::service(), provider, until);
          return Answer::ok(nullptr);
        },
        [o, provider, done = std::move(done)](Answer a) mutable {
          // On a timeout the stored model name is left alone. Otherwise the list starts a second
          // step with its own deadline, so the total wait can reach keyringSeconds plus
          // listSeconds.
          if (a.error) return done(std::move(a));
          UserDefaults(defaultsFile(o)).remove(OwnKeys::modelKey(provider));
          listWith(o, std::move(done));
        });
    return;
  }
  const bool openai = provider == "openai";
  // Trimmed before the tests because validKey refuses white space, and a pasted key may bring a
  // line break with it.
  const std::string key = Text::trim(choice.key);
  const std::string modelName = openai ? Text::trim(choice.model) : std::string();
  // Both shapes are tested before anything is stored, so one bad field leaves the key and the
  // model as they were.
  if (openai && !OwnKeys::validModel(modelName)) return done(Answer::fail(OwnKeys::errModelShape));
  if (!key.empty() && !OwnKeys::validKey(key)) return done(Answer::fail(OwnKeys::errKeyShape));
  keychainStep(
      o.keyringSeconds,
      [o, provider, key](const SecretStore::Bound& until) {
        // An empty key means keeping the saved one, which must then exist. With "openai", an empty
        // key and the model "m-2", the keyring is only queried and the defaults receive "m-2".
        if (key.empty()) {
          if (!SecretStore::exists(OwnKeys::service(), provider, until)) return Answer::fail(OwnKeys::errKeyMissing);
        } else if (!SecretStore::write(OwnKeys::service(), provider,
                                       "クオルバニ問題集: " + OwnKeys::name(provider) + " の API の鍵", key,
                                       o.collection, until)) {
          return Answer::fail(OwnKeys::errKeychain);
        }
        return Answer::ok(nullptr);
      },
      [o, provider, openai, modelName, done = std::move(done)](Answer a) mutable {
        if (a.error) return done(std::move(a));
        // Stored only after the keyring step succeeded, so a failed key write does not leave a new
        // model beside the old key.
        if (openai) UserDefaults(defaultsFile(o)).set(OwnKeys::modelKey(provider), modelName);
        listWith(o, std::move(done));
      });
}

}  // namespace

OwnKeys::OwnKeys() = default;

OwnKeys::OwnKeys(Options options) : options_(std::move(options)) {}

void OwnKeys::list(AnswerDone done) const { listWith(options_, std::move(done)); }

void OwnKeys::edit(const std::string& provider, const Ask& ask, AnswerDone done) const {
  if (!known(provider)) return done(Answer::fail(errUnknownProvider));
  const Options o = options_;
  keychainStep(
      o.keyringSeconds,
      [provider](const SecretStore::Bound& until) {
        return Answer::ok(SecretStore::exists(service(), provider, until));
      },
      [o, provider, ask, done = std::move(done)](Answer saved) mutable {
        // If the keyring cannot be read in time, the user is not asked at all.
        if (saved.error) return done(std::move(saved));
        Prompt prompt;
        prompt.provider = provider;
        prompt.name = name(provider);
        // The step above always puts a boolean into a successful answer, which this conversion
        // relies on.
        prompt.saved = saved.value->get<bool>();
        prompt.openai = provider == "openai";
        if (prompt.openai) prompt.model = model(o, provider);
        // No keyring deadline runs while the user decides; applyWith starts a new one after the
        // choice.
        ask(prompt, [o, provider, done = std::move(done)](Choice choice) mutable {
          applyWith(o, provider, choice, std::move(done));
        });
      });
}

void OwnKeys::apply(const std::string& provider, const Choice& choice, AnswerDone done) const {
  applyWith(options_, provider, choice, std::move(done));
}

void OwnKeys::request(const Json& args, const std::string& origin, AnswerDone done) const {
  // The key is read on the worker too: an unlock prompt of the Secret Service
  // must not hold the main loop.
  keychainStep(
      options_.keyringSeconds,
      [o = options_, args, origin](const SecretStore::Bound& until) {
        // prepare calls the first callback only once the page's fields have passed, and that read
        // uses this step's deadline.
        auto prepared = prepare(
            args, origin, [&](const std::string& p) { return SecretStore::read(service(), p, until); },
            [&](const std::string& p) { return model(o, p); });
        // prepare sets `error` whenever it leaves `request` empty, so the dereference has a value.
        if (!prepared.request) return Answer::fail(*prepared.error);
        // This limit belongs to the sending. The step's own deadline is handed only to the keyring
        // read, so a long reply is not cut off by keyringSeconds.
        prepared.request->seconds = o.seconds;
        return relaySend(*prepared.request);
      },
      std::move(done));
}

}  // namespace qvn
