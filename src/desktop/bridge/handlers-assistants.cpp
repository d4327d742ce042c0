// Handlers of the AI assistant commands.
#include "desktop/assistants/assistant-dialogs.h"
#include "core/assistants/own-cli.h"
#include "core/assistants/own-keys.h"
#include "desktop/bridge/handlers.h"

namespace qvn::Handlers {
namespace {

using Json = nlohmann::json;
using Respond = Bridge::Respond;

void cliStatus(Bridge& bridge, const Json&, Respond respond) {
  respond(Bridge::Reply::ok(bridge.services().ownCli().status()));
}

// Two callbacks work in turn: the first puts the consent question on the main window and hands the
// answer back, the second receives the final decision. A refusal is not an error; the page gets
// the value false.
void cliAllow(Bridge& bridge, const Json&, Respond respond) {
  GtkWindow* window = bridge.services().window();
  bridge.services().ownCli().allow(
      [window](std::function<void(bool)> reply) { AssistantDialogs::askConsent(window, std::move(reply)); },
      [respond](bool allowed) { respond(Bridge::Reply::ok(allowed)); });
}

void cliForget(Bridge& bridge, const Json&, Respond respond) {
  bridge.services().ownCli().forget();
  respond(Bridge::Reply::none());
}

// The arguments go on whole, so reading the individual fields is left to run().
void cliRun(Bridge& bridge, const Json& args, Respond respond) {
  bridge.services().ownCli().run(args, relay(std::move(respond)));
}

void keysList(Bridge& bridge, const Json&, Respond respond) {
  bridge.services().ownKeys().list(relay(std::move(respond)));
}

// The edit is driven from ownKeys(): it supplies the prompt, the dialog returns the user's choice
// through reply, and only the final answer goes to the page through relay.
void keyEdit(Bridge& bridge, const Json& args, Respond respond) {
  GtkWindow* window = bridge.services().window();
  bridge.services().ownKeys().edit(
      *Bridge::text(args, "provider"),
      [window](const OwnKeys::Prompt& prompt, std::function<void(OwnKeys::Choice)> reply) {
        AssistantDialogs::askKey(window, prompt, std::move(reply));
      },
      relay(std::move(respond)));
}

// The origin comes from the application's services, not from the page's arguments, so the page
// does not choose it through this call.
void keyRequest(Bridge& bridge, const Json& args, Respond respond) {
  bridge.services().ownKeys().request(args, bridge.services().origin, relay(std::move(respond)));
}

}  // namespace

const List& assistants() {
  static const List list = {
      {"own_cli_status", &cliStatus},   {"own_cli_allow", &cliAllow}, {"own_cli_forget", &cliForget},
      {"own_cli_run", &cliRun},         {"own_keys_list", &keysList}, {"own_key_edit", &keyEdit},
      {"own_key_request", &keyRequest},
  };
  return list;
}

}  // namespace qvn::Handlers
