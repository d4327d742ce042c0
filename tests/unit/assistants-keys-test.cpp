#include <cstdlib>

#include "assistants-support.h"
#include "core/assistants/own-keys.h"
#include "http-recorder.h"
#include "core/linux/secret-store.h"
#include "core/linux/user-defaults.h"
#include "test-support.h"

namespace qvn {
namespace {

using Json = nlohmann::json;
using Button = OwnKeys::Button;

const std::string kKeyA = "sk-ant-" + std::string(33, 'a');
const std::string kKeyB = "sk-ant-" + std::string(33, 'b');

bool privateKeyring() { return std::getenv("QVN_TEST_KEYRING") != nullptr; }

class KeysFixture : public test::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    options.defaults = dir / "user-defaults.json";
  }
  OwnKeys keys() const { return OwnKeys(options); }
  static Json entry(const char* provider, const char* name, bool saved, const char* model) {
    return {{"provider", provider}, {"name", name}, {"saved", saved}, {"model", model}};
  }
  OwnKeys::Options options;
};

// ---- no Secret Service: checks that come before the store, and a store that refuses.

class OwnKeysNoSecretService : public KeysFixture {
 protected:
  void SetUp() override {
    if (privateKeyring()) GTEST_SKIP() << "runs only without a Secret Service";
    // An address nobody listens on: the user's own keyring is never reached.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qvn-no-bus", 1);
    ::unsetenv("DISPLAY");
    KeysFixture::SetUp();
  }
};

TEST_F(OwnKeysNoSecretService, NothingSavedAndEveryWriteFails) {
  auto k = keys();
  EXPECT_EQ(k.list(), Json::array({entry("anthropic", "Anthropic", false, ""), entry("openai", "OpenAI", false, "")}));
  EXPECT_EQ(k.apply("anthropic", {Button::save, kKeyA, ""}).error, OwnKeys::errKeychain);
  EXPECT_EQ(k.apply("openai", {Button::save, kKeyA, "gpt-x-mini"}).error, OwnKeys::errKeychain);
  EXPECT_FALSE(UserDefaults(options.defaults).get(OwnKeys::modelKey("openai")));  // nothing half stored
}

TEST_F(OwnKeysNoSecretService, DialogAnswersAreCheckedBeforeTheStore) {
  auto k = keys();
  struct Row {
    const char* provider;
    OwnKeys::Choice choice;
    std::optional<std::string> error;
  };
  const Row rows[] = {
      {"google", {Button::save, kKeyA, ""}, OwnKeys::errUnknownProvider},
      {"openai", {Button::save, kKeyA, ""}, OwnKeys::errModelShape},
      {"openai", {Button::save, kKeyA, "GPT 5"}, OwnKeys::errModelShape},
      {"anthropic", {Button::save, "  \n", ""}, OwnKeys::errKeyMissing},
      {"anthropic", {Button::save, "short", ""}, OwnKeys::errKeyShape},
      {"anthropic", {Button::save, "sk-ant " + std::string(30, 'a'), ""}, OwnKeys::errKeyShape},
      {"anthropic", {Button::cancel, "whatever", ""}, std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(k.apply(r.provider, r.choice).error, r.error) << r.provider;

  bool asked = false;
  const auto a = test::waitAnswer([&](AnswerDone done) {
    k.edit("google", [&](const OwnKeys::Prompt&, auto) { asked = true; }, std::move(done));
  });
  EXPECT_EQ(a.error, OwnKeys::errUnknownProvider);
  EXPECT_FALSE(asked);
}

TEST_F(OwnKeysNoSecretService, RequestAnswersAfterItsKeysAreGone) {
  // Quitting may destroy the keys while a request still waits on the keyring:
  // the worker must hold nothing of them.
  auto k = std::make_unique<OwnKeys>(options);
  std::optional<Answer> got;
  const Json args = {{"provider", "openai"}, {"path", "/api/ask-chat"}, {"bearer", "t"}, {"body", "{}"}};
  k->request(args, "http://127.0.0.1:9", [&](Answer a) { got = std::move(a); });
  k.reset();
  ASSERT_TRUE(test::waitFor([&] { return got.has_value(); }));
  EXPECT_EQ(got->error, OwnKeys::errNoKey);
}

// ---- a real Secret Service (run through tests/assistants/with-keyring.sh).

class OwnKeysSecretService : public KeysFixture {
 protected:
  void SetUp() override {
    if (!privateKeyring())
      GTEST_SKIP() << "needs the private Secret Service of tests/assistants/with-keyring.sh";
    KeysFixture::SetUp();
    if (!SecretStore::write(OwnKeys::service(), "probe", "probe", "probe"))
      GTEST_SKIP() << "no Secret Service reachable on the private bus";
    SecretStore::erase(OwnKeys::service(), "probe");
  }
  void TearDown() override {
    for (const auto& p : OwnKeys::providers()) SecretStore::erase(OwnKeys::service(), p);
    KeysFixture::TearDown();
  }
  static std::optional<std::string> stored(const std::string& provider) {
    return SecretStore::read(OwnKeys::service(), provider);
  }
};

TEST_F(OwnKeysSecretService, SaveReplaceKeepAndDelete) {
  auto k = keys();
  auto a = k.apply("anthropic", {Button::save, "  " + kKeyA + "\n", ""});
  ASSERT_FALSE(a.error) << *a.error;
  EXPECT_EQ(*a.value, Json::array({entry("anthropic", "Anthropic", true, ""), entry("openai", "OpenAI", false, "")}));
  EXPECT_EQ(stored("anthropic"), kKeyA);  // trimmed

  ASSERT_FALSE(k.apply("anthropic", {Button::save, kKeyB, ""}).error);
  EXPECT_EQ(stored("anthropic"), kKeyB);
  ASSERT_FALSE(k.apply("anthropic", {Button::save, "", ""}).error);  // empty field keeps the key
  EXPECT_EQ(stored("anthropic"), kKeyB);
  EXPECT_EQ(k.apply("anthropic", {Button::save, "bad key", ""}).error, OwnKeys::errKeyShape);
  EXPECT_EQ(stored("anthropic"), kKeyB);

  OwnKeys::Prompt shown;
  const auto removed = test::waitAnswer([&](AnswerDone done) {
    k.edit(
        "anthropic",
        [&](const OwnKeys::Prompt& p, std::function<void(OwnKeys::Choice)> reply) {
          shown = p;
          reply({Button::remove, "", ""});
        },
        std::move(done));
  });
  EXPECT_TRUE(shown.saved);
  EXPECT_FALSE(shown.openai);
  ASSERT_FALSE(removed.error);
  EXPECT_EQ(removed.value->at(0).at("saved"), false);
  EXPECT_FALSE(stored("anthropic"));
}

TEST_F(OwnKeysSecretService, FailedSaveKeepsTheOldKey) {
  ASSERT_FALSE(keys().apply("anthropic", {Button::save, kKeyA, ""}).error);
  options.collection = "/org/freedesktop/secrets/collection/qvn_missing";
  EXPECT_EQ(keys().apply("anthropic", {Button::save, kKeyB, ""}).error, OwnKeys::errKeychain);
  EXPECT_EQ(stored("anthropic"), kKeyA);
}

TEST_F(OwnKeysSecretService, OpenAIModelIsStoredWithTheKeyAndRemovedWithIt) {
  auto k = keys();
  EXPECT_EQ(k.apply("openai", {Button::save, kKeyA, " "}).error, OwnKeys::errModelShape);
  EXPECT_FALSE(stored("openai"));
  ASSERT_FALSE(k.apply("openai", {Button::save, kKeyA, " gpt-x-mini\n"}).error);
  EXPECT_EQ(k.list().at(1), entry("openai", "OpenAI", true, "gpt-x-mini"));

  OwnKeys::Prompt shown;
  k.edit("openai", [&](const OwnKeys::Prompt& p, auto reply) { shown = p; reply({Button::cancel, "", ""}); },
         [](Answer) {});
  EXPECT_TRUE(shown.openai);
  EXPECT_EQ(shown.model, "gpt-x-mini");
  ASSERT_FALSE(k.apply("openai", {Button::remove, "", ""}).error);
  EXPECT_FALSE(UserDefaults(options.defaults).get(OwnKeys::modelKey("openai")));
  EXPECT_EQ(k.list().at(1), entry("openai", "OpenAI", false, ""));
}

TEST_F(OwnKeysSecretService, RelayCarriesTheStoredKey) {
  auto k = keys();
  ASSERT_FALSE(k.apply("openai", {Button::save, kKeyA, "gpt-x-mini"}).error);
  test::HttpRecorder server([](const test::Recorded&) { return test::httpReply(201, "made"); });
  const Json args = {{"provider", "openai"}, {"path", "/api/ask-chat"}, {"bearer", "t.o.k"}, {"body", "{\"q\":1}"}};
  const auto a = test::waitAnswer([&](AnswerDone done) { k.request(args, server.origin(), std::move(done)); });
  ASSERT_FALSE(a.error) << *a.error;
  EXPECT_EQ(a.value->at("status"), 201);
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  std::map<std::string, std::string> headers(got[0].headers.begin(), got[0].headers.end());
  EXPECT_EQ(headers["x-qvn-own-key"], kKeyA);
  EXPECT_EQ(headers["x-qvn-own-model"], "gpt-x-mini");

  test::HttpRecorder silent([](const test::Recorded&) { return std::string(); });
  options.seconds = 0.3;
  auto quick = keys();
  const auto late = test::waitAnswer([&](AnswerDone done) { quick.request(args, silent.origin(), std::move(done)); });
  EXPECT_EQ(late.error, relayErrTransport);

  const Json anthropic = {{"provider", "anthropic"}, {"path", "/api/ask-chat"}, {"bearer", "t"}, {"body", ""}};
  const auto none = test::waitAnswer([&](AnswerDone done) { k.request(anthropic, server.origin(), std::move(done)); });
  EXPECT_EQ(none.error, OwnKeys::errNoKey);
}

}  // namespace
}  // namespace qvn
