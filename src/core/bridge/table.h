// The bridge's command table, its argument checks and readers, and the
// one-reply rule: everything of the bridge that needs no WebKit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge/sealed-text.h"
#include "core/bridge/wire.h"

namespace qvn {

struct BridgeTable {
  // The one reply of a message: an optional value and an optional error
  // text. Both may be present (a rate-limit report beside a failed run).
  struct Reply {
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
    // The value already as JSON text, made where the work ran, so that a
    // large reply is not serialised on the main thread; it replaces `value`.
    std::optional<std::string> valueText = std::nullopt;
    // The value is this text, which travels beside the reply as it is, not
    // as JSON; it replaces `value` and `valueText`.
    std::shared_ptr<const std::string> text = nullptr;
    // The same text already in a sealed file, which goes as it is; it
    // replaces `text`.
    std::shared_ptr<const SealedText::File> file = nullptr;
    // With `text` or `file`: the text is not the whole value but this member
    // of it, and `valueText` is the value with an empty text in that
    // member's place.
    std::optional<std::string> textMember = std::nullopt;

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
  static constexpr const char* droppedText = Wire::lost;

  // How a command runs: at once, as a main-thread task, queued behind the
  // notification changes, or through the voice engine's queues.
  enum class Way { now, task, queued, engine };
  // The argument check a command makes before it starts anything: a
  // refusal text, or nothing when the arguments pass.
  using Check = std::optional<std::string> (*)(const nlohmann::json& args);
  struct Command {
    const char* name;
    int number;
    Way way;
    Check check = nullptr;  // none: the command takes any arguments
    // The string argument the handler reads in place when it travels beside
    // the body (see `Beside::merge`): the check sees an empty text there.
    const char* borrows = nullptr;
  };

  static constexpr const char* unknownText = "未知の命令です";

  // The 44 commands in number order; lookup is exact (case-sensitive).
  static const std::vector<Command>& commands();
  static const Command* find(std::string_view name);

  // The refusal a command makes before it starts anything; nothing when its
  // arguments pass. Checks that need a subsystem's own parser run in that
  // subsystem's handler, still before it starts anything.
  static std::optional<std::string> argsRefusal(std::string_view cmd, const nlohmann::json& args);

  // What is wrong with a set of handlers, named by their commands: a
  // command with no handler or with two, a handler of no command. Empty when
  // every command has exactly one.
  static std::vector<std::string> handlerFaults(const std::vector<std::string_view>& handled);

  // Argument readers. Missing, null and other types read alike.
  // A JSON number (never a Boolean) without fraction and below 9e15 in size.
  static std::optional<std::int64_t> intArg(const nlohmann::json* value);
  static const nlohmann::json* member(const nlohmann::json& args, const char* key);
  static std::optional<std::string> text(const nlohmann::json& args, const char* key);
  // True only for the JSON Boolean true.
  static bool flag(const nlohmann::json& args, const char* key);
  // An object argument, or nothing.
  static const nlohmann::json* object(const nlohmann::json& args, const char* key);

  // The error of a command whose service this build does not have.
  static std::string missing(std::string_view service);
};

}  // namespace qvn
