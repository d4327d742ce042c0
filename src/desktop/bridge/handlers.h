// Command handlers by subsystem. Each file (handlers-<subsystem>.cpp) lists
// the handlers of its commands; every command of the table has exactly one
// handler in all the lists together (checked when the bridge is made).
#pragma once

#include <vector>

#include "core/assistants/answer.h"
#include "desktop/bridge/bridge.h"

namespace qvn::Handlers {

using List = std::vector<Bridge::HandlerEntry>;

// An operation's answer (value, error or both) as the command's reply.
inline AnswerDone relay(Bridge::Respond respond) {
  return [respond = std::move(respond)](Answer a) {
    respond(Bridge::Reply{std::move(a.value), std::move(a.error), std::move(a.valueText), std::move(a.text),
                          std::move(a.file), std::move(a.textMember)});
  };
}

const List& signin();      // open_auth, get_auth_callbacks, ack_auth_callback
const List& shell();       // open_external, open_privacy, capture_take, page_ok, set_status
const List& presence();    // notify*, open_notification_settings
const List& backup();      // snapshot_*
const List& agent();       // agent_*
const List& assistants();  // own_*
const List& voice();       // zunda_*

}  // namespace qvn::Handlers
