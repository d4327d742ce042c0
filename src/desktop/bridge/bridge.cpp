// WebKit glue of the page bridge: messages arrive from our web-process
// extension on the view that sent them; every one gets exactly one reply.
#include "desktop/bridge/bridge.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

#include "core/bridge/gate.h"
#include "desktop/bridge/handlers.h"
#include "core/rules/url.h"
#include "desktop/shell/shell.h"
#include "desktop/shell/webkit-quirks.h"

namespace qvn {
namespace {

// Sends one reply to the web process; the message is kept until then.
Bridge::Respond responder(WebKitUserMessage* message) {
  auto* held = WEBKIT_USER_MESSAGE(g_object_ref(message));
  return Bridge::once([held](const Bridge::Reply& reply) {
    std::string value;
    const std::string* text = reply.valueText ? &*reply.valueText : nullptr;
    if (!text && reply.value) {
      value = reply.value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      text = &value;
    }
    GVariant* params = g_variant_new(Wire::replyType, text ? text->c_str() : nullptr,
                                     reply.error ? reply.error->c_str() : nullptr);
    webkit_user_message_send_reply(held, webkit_user_message_new(Wire::messageName, params));
    g_object_unref(held);
  });
}

struct Incoming {
  // Points into the message, which outlives the handling: a large snapshot
  // is not copied here.
  std::string_view body;
  bool mainFrame = false;
  std::string origin;
};

std::optional<Incoming> read(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), Wire::messageName) != 0) return std::nullopt;
  GVariant* params = webkit_user_message_get_parameters(message);
  Incoming in;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(Wire::callType))) return in;  // refused below
  const char* body = nullptr;
  const char* origin = nullptr;
  gboolean main = FALSE;
  g_variant_get(params, Wire::callRead, &body, &main, &origin);
  in.body = body;
  in.mainFrame = main != FALSE;
  in.origin = origin;
  return in;
}

gboolean onRefusedMessage(WebKitWebView*, WebKitUserMessage* message, gpointer) {
  if (!read(message)) return FALSE;
  responder(message)(Bridge::Reply::fail(Gate::refusal));
  return TRUE;
}

gboolean onMainMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
  auto incoming = read(message);
  if (!incoming) return FALSE;
  auto* bridge = static_cast<Bridge*>(self);
  Shell& shell = bridge->shell();
  Bridge::Respond respond = responder(message);

  Gate::Meta meta;
  meta.mainFrame = incoming->mainFrame;
  meta.fromMainView = view == shell.webView();
  if (const char* uri = webkit_web_view_get_uri(view)) meta.viewURL = WebKitQuirks::address(uri);
  meta.origin = Gate::parseOrigin(incoming->origin);
  std::optional<Gate::Admitted> admitted;
  // A refused frame's body is never read.
  if (Gate::metaPasses(meta, shell.origin()))
    admitted = Gate::admit(meta, Gate::readBody(incoming->body), shell.origin());
  if (!admitted) {
    respond(Bridge::Reply::fail(Gate::refusal));
    return TRUE;
  }
  bridge->dispatch(admitted->cmd, admitted->args, std::move(respond));
  return TRUE;
}

const std::map<std::string, Bridge::Handler, std::less<>>& handlerTable() {
  static const auto table = [] {
    std::map<std::string, Bridge::Handler, std::less<>> t;
    std::vector<std::string_view> handled;
    for (const auto* list : {&Handlers::signin(), &Handlers::shell(), &Handlers::presence(), &Handlers::backup(),
                             &Handlers::agent(), &Handlers::assistants(), &Handlers::voice()})
      for (const auto& entry : *list) {
        t.emplace(entry.cmd, entry.run);
        handled.push_back(entry.cmd);
      }
    // Every command has exactly one handler, or the application does not start.
    auto faults = Bridge::handlerFaults(handled);
    for (const auto& f : faults) std::cerr << "[qvn] bridge handler table: " << f << std::endl;
    if (!faults.empty()) std::abort();
    return t;
  }();
  return table;
}

}  // namespace

Bridge::Bridge(Shell& shell) : shell_(shell) { handlerTable(); }

void Bridge::attachMain(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(onMainMessage), this);
}

void Bridge::attachRefusing(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(onRefusedMessage), nullptr);
}

void Bridge::dispatch(const std::string& cmd, const nlohmann::json& args, Respond respond) {
  if (!find(cmd)) {
    respond(Reply::fail(unknownText));
    return;
  }
  if (auto refusal = argsRefusal(cmd, args)) {
    respond(Reply::fail(*refusal));
    return;
  }
  const auto& table = handlerTable();
  auto it = table.find(cmd);
  if (it == table.end()) {
    respond(Reply::fail(missing(cmd)));
    return;
  }
  // A handler that throws still answers, and the main loop goes on.
  try {
    it->second(*this, args, respond);
  } catch (const std::exception&) {
    std::cerr << "[qvn] 命令 " << cmd << " が失敗しました" << std::endl;
    respond(Reply::fail(droppedText));
  }
}

Bridge::Handler Bridge::unavailable(std::string service) {
  return [service = std::move(service)](Bridge&, const nlohmann::json&, Respond respond) {
    respond(Reply::fail(missing(service)));
  };
}

}  // namespace qvn
