// The page bridge on the main view: admits page messages through the gate,
// checks each command's arguments and hands it to its handler, which replies once.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/main-hop.h"
#include "core/bridge/table.h"
#include "desktop/bridge/bridge-services.h"
#include "desktop/bridge/reply-window.h"

typedef struct _WebKitWebView WebKitWebView;

namespace qvn {

class Bridge : public BridgeTable {
 public:
  // A command handler. `args` has already passed the command's checks of
  // `argsRefusal`; the handler reads what it needs with the table's readers and
  // answers through `respond` (keep a copy of it for work that ends later).
  // What it may use of the application is `bridge.services()`.
  using Handler = std::function<void(Bridge& bridge, const nlohmann::json& args, Respond respond)>;
  struct HandlerEntry {
    const char* cmd;
    Handler run;
  };
  // A handler that answers only the missing-service error.
  static Handler unavailable(std::string service);

  // ---- application glue (GTK/WebKit)
  explicit Bridge(BridgeServices services);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  const BridgeServices& services() const { return services_; }
  // Turns null with the bridge: lets later work see whether the bridge still exists.
  Watch<const Bridge> token() const { return life_.watch(); }

  // Serves the main view's messages: gate, dispatch, reply.
  void attachMain(WebKitWebView* view);
  // Refuses every message of another view (site browser, pop-ups, previews).
  static void attachRefusing(WebKitWebView* view);

  // Runs an admitted command: unknown name, argument checks, handler.
  // `borrowed` is the text of the argument the command borrows, when it came
  // beside the message.
  void dispatch(const std::string& cmd, const nlohmann::json& args, Respond respond,
                std::optional<std::string_view> borrowed = std::nullopt);
  // A string argument as the handler reads it: the borrowed text in place, or
  // the argument's JSON string; empty when it is neither. Valid while the
  // handler runs.
  std::string_view textArg(const nlohmann::json& args, const char* key) const;

  // The page's file reads under way at once.
  ReplyWindow& readWindow() { return readWindow_; }

 private:
  const BridgeServices services_;
  // The argument the running handler reads in place, and its text.
  struct Lent {
    const char* key;
    std::string_view text;
  };
  std::optional<Lent> lent_;
  // Two reads being read while two replies are on their way to the page.
  ReplyWindow readWindow_{4};
  Lifetime<const Bridge> life_{this};
};

}  // namespace qvn
