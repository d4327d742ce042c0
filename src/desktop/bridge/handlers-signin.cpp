// Handlers of the sign-in commands.
#include "core/signin/sign-in.h"
#include "desktop/bridge/handlers.h"

namespace qvn::Handlers {
namespace {

using Reply = Bridge::Reply;

void openAuth(Bridge& bridge, const nlohmann::json& args, Bridge::Respond respond) {
  auto error = bridge.services().signIn().openAuth(*Bridge::text(args, "url"));
  respond(error ? Reply::fail(*error) : Reply::none());
}

// No list at all means an error reply with notSavedText, while an empty list is a normal answer.
void authCallbacks(Bridge& bridge, const nlohmann::json&, Bridge::Respond respond) {
  auto list = bridge.services().signIn().authCallbacks();
  if (!list) {
    respond(Reply::fail(SignIn::notSavedText));
    return;
  }
  // Made an array explicitly: a default json is null, so with no entries the page would receive
  // null instead of [].
  nlohmann::json out = nlohmann::json::array();
  for (const auto& entry : *list) out.push_back(entry.json());
  respond(Reply::ok(std::move(out)));
}

// The id is required and dereferenced, but the outcome is passed on as an optional, so ackAuth()
// itself deals with a missing one.
void ackAuthCallback(Bridge& bridge, const nlohmann::json& args, Bridge::Respond respond) {
  auto error = bridge.services().signIn().ackAuth(*Bridge::text(args, "id"), Bridge::text(args, "outcome"));
  respond(error ? Reply::fail(*error) : Reply::none());
}

}  // namespace

const List& signin() {
  static const List list = {
      {"open_auth", &openAuth},
      {"get_auth_callbacks", &authCallbacks},
      {"ack_auth_callback", &ackAuthCallback},
  };
  return list;
}

}  // namespace qvn::Handlers
