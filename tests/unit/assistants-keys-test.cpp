#include <gio/gio.h>

#include <cstdlib>
#include <memory>

#include "assistants-support.h"
#include "base/main-hop.h"
#include "core/assistants/own-keys.h"
#include "http-recorder.h"
#include "core/linux/secret-store.h"
#include "core/settings/user-defaults.h"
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
  static Json listed(const OwnKeys& k) {
    const auto a = test::waitAnswer([&](AnswerDone done) { k.list(std::move(done)); });
    return a.value.value_or(Json());
  }
  static Answer applied(const OwnKeys& k, const std::string& provider, const OwnKeys::Choice& choice) {
    return test::waitAnswer([&](AnswerDone done) { k.apply(provider, choice, std::move(done)); });
  }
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
  EXPECT_EQ(listed(k), Json::array({entry("anthropic", "Anthropic", false, ""), entry("openai", "OpenAI", false, "")}));
  EXPECT_EQ(applied(k, "anthropic", {Button::save, kKeyA, ""}).error, OwnKeys::errKeychain);
  EXPECT_EQ(applied(k, "openai", {Button::save, kKeyA, "gpt-x-mini"}).error, OwnKeys::errKeychain);
  // What the page reads: its code, then the keyring a Linux desktop has.
  EXPECT_STREQ(OwnKeys::errKeychain, "KEYCHAIN: キーリングに保存できませんでした");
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
  for (const auto& r : rows) EXPECT_EQ(applied(k, r.provider, r.choice).error, r.error) << r.provider;

  bool asked = false;
  const auto a = test::waitAnswer([&](AnswerDone done) {
    k.edit(
        "google", [&](const OwnKeys::Prompt&, auto) { asked = true; }, std::move(done));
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

// ---- a Secret Service that owns its name and never answers (run through
// tests/assistants/on-private-bus.sh).

class OwnKeysHungSecretService : public KeysFixture {
 protected:
  void SetUp() override {
    if (std::getenv("QVN_TEST_PRIVATE_BUS") == nullptr || privateKeyring())
      GTEST_SKIP() << "needs the private bus of tests/assistants/on-private-bus.sh, with no keyring on it";
    KeysFixture::SetUp();
    options.keyringSeconds = 0.5;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(address, nullptr);
    hung = g_dbus_connection_new_for_address_sync(address,
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
    g_free(address);
    ASSERT_NE(hung, nullptr);
    // Every call that reaches it is swallowed: no reply, no error.
    g_dbus_connection_add_filter(
        hung,
        [](GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer) -> GDBusMessage* {
          if (incoming && g_dbus_message_get_message_type(m) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(m);
            return nullptr;
          }
          return m;
        },
        nullptr, nullptr);
    GVariant* owned =
        g_dbus_connection_call_sync(hung, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    guint32 code = 0;
    g_variant_get(owned, "(u)", &code);
    g_variant_unref(owned);
    ASSERT_EQ(code, 1u) << "the name is owned by another service";
  }
  void TearDown() override {
    if (hung) {
      g_dbus_connection_close_sync(hung, nullptr, nullptr);
      g_object_unref(hung);
    }
    KeysFixture::TearDown();
  }
  // Starts `start`; the answer, which must not have come before `start` returned.
  static Answer later(const std::function<void(AnswerDone)>& start) {
    std::optional<Answer> got;
    start([&](Answer a) { got = std::move(a); });
    EXPECT_FALSE(got) << "answered on the calling thread while the keyring hangs";
    test::waitFor([&] { return got.has_value(); }, 20);
    return got.value_or(Answer::fail("test: no answer"));
  }
  GDBusConnection* hung = nullptr;
};

// Every keychain step answers KEYCHAIN once its bound passes, and none of them
// holds the calling (main) thread meanwhile.
TEST_F(OwnKeysHungSecretService, EveryStepAnswersKeychainWithinItsBound) {
  const auto k = keys();
  EXPECT_EQ(later([&](AnswerDone d) { k.list(std::move(d)); }).error, OwnKeys::errKeychain);
  bool asked = false;
  EXPECT_EQ(later([&](AnswerDone d) {
              k.edit(
                  "anthropic", [&](const OwnKeys::Prompt&, auto) { asked = true; }, std::move(d));
            }).error,
            OwnKeys::errKeychain);
  EXPECT_FALSE(asked);
  for (const OwnKeys::Choice& c : {OwnKeys::Choice{Button::save, kKeyA, ""}, OwnKeys::Choice{Button::save, "", ""},
                                   OwnKeys::Choice{Button::remove, "", ""}, OwnKeys::Choice{Button::cancel, "", ""}})
    EXPECT_EQ(later([&](AnswerDone d) { k.apply("anthropic", c, std::move(d)); }).error, OwnKeys::errKeychain);
  const Json args = {{"provider", "anthropic"}, {"path", "/api/ask-chat"}, {"bearer", "t"}, {"body", "{}"}};
  EXPECT_EQ(later([&](AnswerDone d) { k.request(args, "https://app.invalid", std::move(d)); }).error,
            OwnKeys::errKeychain);
  EXPECT_FALSE(UserDefaults(options.defaults).get(OwnKeys::modelKey("anthropic")));
}

// A listing only searches, so it has a short bound of its own: it answers
// KEYCHAIN within it while a step that may wait on an unlock prompt keeps
// its long one.
TEST_F(OwnKeysHungSecretService, AListingAnswersWithinItsOwnShortBound) {
  options.keyringSeconds = 600;
  const auto k = keys();
  ASSERT_LT(options.listSeconds, 3.0);
  bool edited = false;
  k.edit(
      "anthropic", [](const OwnKeys::Prompt&, auto) {}, [&](Answer) { edited = true; });
  EXPECT_EQ(later([&](AnswerDone d) { k.list(std::move(d)); }).error, OwnKeys::errKeychain);
  EXPECT_FALSE(edited) << "the edit's check gave up with the listing's bound";
  EXPECT_EQ(quitWork(std::chrono::seconds(10)), 0);
  EXPECT_FALSE(edited);
}

// The store goes away while its call is under way; quit cancels the call at
// once instead of waiting out its bound, and drops its answer.
TEST_F(OwnKeysHungSecretService, TheStoreMayGoAwayAndQuitEndsTheCall) {
  auto k = std::make_unique<OwnKeys>(options);
  std::optional<Answer> got;
  k->list([&](Answer a) { got = std::move(a); });
  k.reset();
  EXPECT_TRUE(test::waitFor([&] { return got.has_value(); }, 20));
  EXPECT_EQ(got.value_or(Answer{}).error, OwnKeys::errKeychain);

  options.keyringSeconds = 600;
  bool answered = false;
  keys().list([&](Answer) { answered = true; });
  EXPECT_EQ(quitWork(std::chrono::seconds(10)), 0);
  EXPECT_TRUE(test::waitFor([] { return pendingWork() == 0; }));
  EXPECT_FALSE(answered);
}

// ---- a real Secret Service (run through tests/assistants/with-keyring.sh).

class OwnKeysSecretService : public KeysFixture {
 protected:
  void SetUp() override {
    if (!privateKeyring()) GTEST_SKIP() << "needs the private Secret Service of tests/assistants/with-keyring.sh";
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
  auto a = applied(k, "anthropic", {Button::save, "  " + kKeyA + "\n", ""});
  ASSERT_FALSE(a.error) << *a.error;
  EXPECT_EQ(*a.value, Json::array({entry("anthropic", "Anthropic", true, ""), entry("openai", "OpenAI", false, "")}));
  EXPECT_EQ(stored("anthropic"), kKeyA);  // trimmed

  ASSERT_FALSE(applied(k, "anthropic", {Button::save, kKeyB, ""}).error);
  EXPECT_EQ(stored("anthropic"), kKeyB);
  ASSERT_FALSE(applied(k, "anthropic", {Button::save, "", ""}).error);  // empty field keeps the key
  EXPECT_EQ(stored("anthropic"), kKeyB);
  EXPECT_EQ(applied(k, "anthropic", {Button::save, "bad key", ""}).error, OwnKeys::errKeyShape);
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
  ASSERT_FALSE(applied(keys(), "anthropic", {Button::save, kKeyA, ""}).error);
  options.collection = "/org/freedesktop/secrets/collection/qvn_missing";
  EXPECT_EQ(applied(keys(), "anthropic", {Button::save, kKeyB, ""}).error, OwnKeys::errKeychain);
  EXPECT_EQ(stored("anthropic"), kKeyA);
}

TEST_F(OwnKeysSecretService, OpenAIModelIsStoredWithTheKeyAndRemovedWithIt) {
  auto k = keys();
  EXPECT_EQ(applied(k, "openai", {Button::save, kKeyA, " "}).error, OwnKeys::errModelShape);
  EXPECT_FALSE(stored("openai"));
  ASSERT_FALSE(applied(k, "openai", {Button::save, kKeyA, " gpt-x-mini\n"}).error);
  EXPECT_EQ(listed(k).at(1), entry("openai", "OpenAI", true, "gpt-x-mini"));

  OwnKeys::Prompt shown;
  test::waitAnswer([&](AnswerDone done) {
    k.edit(
        "openai",
        [&](const OwnKeys::Prompt& p, auto reply) {
          shown = p;
          reply({Button::cancel, "", ""});
        },
        std::move(done));
  });
  EXPECT_TRUE(shown.openai);
  EXPECT_EQ(shown.model, "gpt-x-mini");
  ASSERT_FALSE(applied(k, "openai", {Button::remove, "", ""}).error);
  EXPECT_FALSE(UserDefaults(options.defaults).get(OwnKeys::modelKey("openai")));
  EXPECT_EQ(listed(k).at(1), entry("openai", "OpenAI", false, ""));
}

TEST_F(OwnKeysSecretService, RelayCarriesTheStoredKey) {
  auto k = keys();
  ASSERT_FALSE(applied(k, "openai", {Button::save, kKeyA, "gpt-x-mini"}).error);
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
