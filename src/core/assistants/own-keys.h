// The user's own provider keys: kept only in the Secret Service, never shown
// to the page, and relayed in a header to the web app's own server.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/assistants/answer.h"
#include "core/assistants/relay.h"

namespace qvn {

class OwnKeys {
 public:
  using Json = nlohmann::json;
  using Headers = std::map<std::string, std::string>;

  struct Limits {
    static constexpr std::size_t key = 300;
    static constexpr std::size_t body = 2097152;
    static constexpr std::size_t reply = 2097152;
    static constexpr double seconds = 120.0;
    // Bound of one keychain step that may wait on an unlock prompt (a
    // dialog's check, a save, a removal, a relay's key).
    static constexpr double keyringSeconds = 15.0;
    // Bound of a listing, which only searches and never prompts: a Secret
    // Service that does not answer costs the page this much, not the above.
    static constexpr double listSeconds = 2.5;
  };

  static constexpr const char* errUnknownProvider = "ARGS: 知らない口です";
  static constexpr const char* errModelShape = "MODEL: モデルの名前の形が違います";
  static constexpr const char* errKeyMissing = "KEY: 鍵が入っていません";
  static constexpr const char* errKeyShape = "KEY: 鍵の形が違います";
  static constexpr const char* errKeychain = "KEYCHAIN: キーリングに保存できませんでした";
  static constexpr const char* errRelayArgs = "ARGS: 送る物の形が正しくありません";
  static constexpr const char* errNoKey = "NO_KEY: 鍵が登録されていません";
  static constexpr const char* errNoModel = "MODEL: モデルの名前が入っていません";

  // ---- rules
  static const std::vector<std::string>& providers();
  // "Anthropic", "OpenAI"; empty for an unknown provider.
  static std::string name(const std::string& provider);
  static bool known(const std::string& provider);
  static std::string service();
  static bool validKey(std::string_view text);
  static bool validModel(std::string_view text);
  static bool validBearer(std::string_view text);
  static std::string modelKey(const std::string& provider);
  static const std::set<std::string>& allowedPaths();
  static Headers headers(const std::string& provider, const std::string& key, const std::string& model,
                         const std::string& bearer);

  // The checked request, or the refusal, for the page's arguments and what is
  // stored (key and model as read; nothing when absent).
  struct Prepared {
    std::optional<RelayRequest> request;
    std::optional<std::string> error;
  };
  static Prepared prepare(const Json& args, const std::string& origin,
                          const std::function<std::optional<std::string>(const std::string&)>& readKey,
                          const std::function<std::string(const std::string&)>& readModel);

  // ---- store and relay
  struct Options {
    std::filesystem::path defaults;    // empty: the shared user-defaults file
    std::string collection;            // empty: the default collection
    double seconds = Limits::seconds;  // relay time-out
    double keyringSeconds = Limits::keyringSeconds;
    double listSeconds = Limits::listSeconds;
  };

  // What the key dialog shows; a stored key is never part of it.
  struct Prompt {
    std::string provider;
    std::string name;
    bool saved = false;
    bool openai = false;
    std::string model;
  };
  enum class Button { save, cancel, remove };
  struct Choice {
    Button button = Button::cancel;
    std::string key;
    std::string model;
  };
  using Ask = std::function<void(const Prompt&, std::function<void(Choice)>)>;

  OwnKeys();
  explicit OwnKeys(Options options);

  // Every Secret Service call runs on a worker within Options::keyringSeconds
  // (a listing, also the one that ends an edit, within Options::listSeconds)
  // and the answer comes on the main context: the main thread never waits on
  // the keyring, and a step that passes its bound answers errKeychain. The
  // workers hold copies of what they need, never this object, so it may go
  // away (at quit) while a call is under way. Several may run at once.
  void list(AnswerDone done) const;
  void edit(const std::string& provider, const Ask& ask, AnswerDone done) const;
  // The effect of the dialog's answer (applied when its button is pressed).
  void apply(const std::string& provider, const Choice& choice, AnswerDone done) const;
  void request(const Json& args, const std::string& origin, AnswerDone done) const;

 private:
  Options options_;
};

}  // namespace qvn
