// The page bridge: admits page messages through the gate, checks each
// command's arguments and hands it to its handler, which replies once.
//
// The static members (command table, argument reading) are GUI-free and live
// in qvn-core; the instance members are the WebKit glue of the application.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace qvn {

class Shell;

class Bridge {
 public:
  // The one reply of a message: an optional value and an optional error
  // text. Both may be present (a rate-limit report beside a failed run).
  struct Reply {
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;

    static Reply none() { return {}; }
    static Reply ok(nlohmann::json v) { return {std::move(v), std::nullopt}; }
    static Reply fail(std::string e) { return {std::nullopt, std::move(e)}; }
  };

  // Sends the reply. Call it exactly once, at once or later, on the main
  // thread; a second call is ignored. Work on other threads hands its copy
  // back to the main thread and lets it go there.
  using Respond = std::function<void(Reply)>;

  // A responder over a transport's send: passes the first reply on and
  // ignores later ones; when every copy is dropped without a reply, sends
  // the error `droppedText` so the page's call still settles.
  static Respond once(std::function<void(const Reply&)> send);
  static constexpr const char* droppedText = "応答できませんでした";

  // A command handler. `args` has already passed the command's checks of
  // `argsRefusal`; the handler reads what it needs with the readers below and
  // answers through `respond` (keep a copy of it for work that ends later).
  // The Shell is `bridge.shell()`.
  using Handler = std::function<void(Bridge& bridge, const nlohmann::json& args, Respond respond)>;
  struct HandlerEntry {
    const char* cmd;
    Handler run;
  };

  // How a command runs: at once, as a main-thread task, queued behind the
  // notification changes, or through the voice engine's queues.
  enum class Way { now, task, queued, engine };
  struct Command {
    const char* name;
    int number;
    Way way;
  };

  static constexpr const char* unknownText = "未知の命令です";

  // The 44 commands in number order; lookup is exact (case-sensitive).
  static const std::vector<Command>& commands();
  static const Command* find(std::string_view name);

  // The refusal a command makes before it starts anything; nothing when its
  // arguments pass. Checks that need a subsystem's own parser run in that
  // subsystem's handler, still before it starts anything.
  static std::optional<std::string> argsRefusal(std::string_view cmd, const nlohmann::json& args);

  // Argument readers. Missing, null and other types read alike.
  // A JSON number (never a Boolean) without fraction and below 9e15 in size.
  static std::optional<std::int64_t> intArg(const nlohmann::json* value);
  static const nlohmann::json* member(const nlohmann::json& args, const char* key);
  static std::optional<std::string> text(const nlohmann::json& args, const char* key);
  // True only for the JSON Boolean true.
  static bool flag(const nlohmann::json& args, const char* key);
  // An object argument, or nothing.
  static const nlohmann::json* object(const nlohmann::json& args, const char* key);

  // The interim error of a command whose service is not in this build, and a
  // handler that answers only that.
  static std::string missing(std::string_view service);
  static Handler unavailable(std::string service);

  // ---- application glue (GTK/WebKit)
  explicit Bridge(Shell& shell);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  Shell& shell() const { return shell_; }
  // Expires with the bridge: lets later work see whether the bridge still exists.
  std::weak_ptr<const Bridge*> token() const { return token_; }

  // Serves the main view's messages: gate, dispatch, reply.
  void attachMain(WebKitWebView* view);
  // Refuses every message of another view (site browser, pop-ups, previews).
  static void attachRefusing(WebKitWebView* view);

  // Runs an admitted command: unknown name, argument checks, handler.
  void dispatch(const std::string& cmd, const nlohmann::json& args, Respond respond);

 private:
  Shell& shell_;
  std::shared_ptr<const Bridge*> token_ = std::make_shared<const Bridge*>(this);
};

}  // namespace qvn
