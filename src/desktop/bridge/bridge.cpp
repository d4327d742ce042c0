// WebKit glue of the page bridge: messages arrive from our web-process
// extension on the view that sent them; every one gets exactly one reply.
#include "desktop/bridge/bridge.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <utility>

#include "core/bridge/beside.h"
#include "core/bridge/gate.h"
#include "core/bridge/sealed-text.h"
#include "core/bridge/wire-message.h"
#include "desktop/bridge/handlers.h"
#include "core/rules/url.h"
#include "desktop/shell/webkit-quirks.h"

namespace qvn {
namespace {

void sendReply(WebKitUserMessage* message, const std::string* value, const std::string* error) {
  GVariant* params = Wire::newReply(value ? value->c_str() : nullptr, error ? error->c_str() : nullptr, false);
  webkit_user_message_send_reply(message, webkit_user_message_new(Wire::messageName, params));
}

// A text value goes beside the reply in a sealed file, so a large snapshot is
// neither written as JSON here nor parsed in the page; a text that came in a
// sealed file goes as it is. With `textMember`, the text is that member of
// the JSON value `valueText` instead (a file read's contents), put in its
// place by the page's side of the bridge. Without a file (none could be
// made), the value goes as JSON like any value.
// With `place`, the reply takes the write end of a pipe along: it closes when
// the page's side lets go of the reply, and the place is kept until then.
void sendText(WebKitUserMessage* message, const Bridge::Reply& reply, const ReplyWindow::Place& place) {
  const char* error = reply.error ? reply.error->c_str() : nullptr;
  const char* member = reply.textMember && reply.valueText ? reply.textMember->c_str() : nullptr;
  const int fd = reply.file ? fcntl(reply.file->fd(), F_DUPFD_CLOEXEC, 0) : SealedText::fromText(*reply.text);
  if (fd < 0) {
    auto view = reply.file ? reply.file->view() : nullptr;
    nlohmann::json whole = view ? std::string(view->text()) : reply.file ? std::string() : *reply.text;
    if (member) {
      nlohmann::json object = nlohmann::json::parse(*reply.valueText, nullptr, false);
      if (object.is_object()) object[member] = std::move(whole);
      whole = std::move(object);
    }
    std::string value = whole.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    sendReply(message, &value, reply.error ? &*reply.error : nullptr);
    return;
  }
  int sent[2] = {fd, -1};
  int ends[2];
  if (place && ::pipe2(ends, O_CLOEXEC) == 0) {
    sent[1] = ends[1];
    ReplyWindow::holdUntilClosed(ends[0], place);
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(sent, sent[1] < 0 ? 1 : 2);
  GVariant* params =
      member ? Wire::newReply(reply.valueText->c_str(), error, false, member) : Wire::newReply(nullptr, error, true);
  webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list(Wire::messageName, params, fds));
  g_object_unref(fds);
}

// Sends one reply to the web process; the message is kept until then. A
// place in the reply window that `slot` holds by then goes with the reply.
Bridge::Respond responder(WebKitUserMessage* message, std::shared_ptr<ReplyWindow::Place> slot = nullptr) {
  auto* held = WEBKIT_USER_MESSAGE(g_object_ref(message));
  return Bridge::once([held, slot](const Bridge::Reply& reply) {
    if (reply.text || reply.file) {
      sendText(held, reply, slot ? *slot : nullptr);
    } else {
      const std::string* error = reply.error ? &*reply.error : nullptr;
      std::string value;
      const std::string* text = reply.valueText ? &*reply.valueText : nullptr;
      if (!text && reply.value) {
        value = reply.value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text = &value;
      }
      sendReply(held, text, error);
    }
    g_object_unref(held);
  });
}

// The message's call, pointing into the message, which outlives the handling:
// a large snapshot is not copied here. Nothing when the message is not ours;
// an empty call, refused by the gate, when its parameters are not a call.
std::optional<Wire::Call> read(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), Wire::messageName) != 0) return std::nullopt;
  auto call = Wire::readCall(webkit_user_message_get_parameters(message));
  return call ? std::move(call) : Wire::Call{};
}

// The commands whose reply is a file's contents, as large as the file.
bool readsFile(std::string_view cmd) { return cmd == "agent_read_file" || cmd == "agent_read_file_range"; }

// The message's side file, once it has been admitted; nothing when it has
// none or it is not sealed.
std::shared_ptr<const SealedText::View> besideFile(WebKitUserMessage* message) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return nullptr;
  return SealedText::View::open(g_unix_fd_list_get(fds, 0, nullptr));
}

// The view's address as the gate reads it, made once per address: every call
// of a page asks for the same one.
const std::string& viewAddress(const char* uri) {
  thread_local std::string lastRaw, lastAddress;
  if (lastRaw != uri) {
    lastAddress = WebKitQuirks::address(uri);
    lastRaw = uri;
  }
  return lastAddress;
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
  const BridgeServices& services = bridge->services();
  auto slot = std::make_shared<ReplyWindow::Place>();
  Bridge::Respond respond = responder(message, slot);

  Gate::Meta meta;
  meta.mainFrame = incoming->mainFrame;
  meta.fromMainView = view == services.mainView();
  if (const char* uri = webkit_web_view_get_uri(view)) meta.viewURL = viewAddress(uri);
  meta.origin = Gate::parseOrigin(incoming->origin);
  std::optional<Gate::Admitted> admitted;
  // A refused frame's body is never read.
  if (Gate::metaPasses(meta, services.origin))
    admitted = Gate::admit(meta, Gate::readBody(incoming->body), services.origin);
  if (!admitted) {
    respond(Bridge::Reply::fail(Gate::refusal));
    return TRUE;
  }
  std::optional<std::string_view> borrowed;
  std::shared_ptr<const SealedText::View> file;
  if (!incoming->beside.empty()) {
    const auto* command = Bridge::find(admitted->cmd);
    file = besideFile(message);
    auto merged =
        file ? Beside::merge(admitted->args, file->text(), incoming->beside, command ? command->borrows : nullptr)
             : std::nullopt;
    if (!merged) {
      respond(Bridge::Reply::fail(Gate::refusal));
      return TRUE;
    }
    borrowed = merged->borrowed;
  }
  if (readsFile(admitted->cmd)) {
    bridge->readWindow().admit([bridge, slot, file, borrowed, cmd = std::move(admitted->cmd),
                                args = std::move(admitted->args), respond = std::move(respond)](auto place) mutable {
      *slot = std::move(place);
      bridge->dispatch(cmd, args, std::move(respond), borrowed);
    });
    return TRUE;
  }
  bridge->dispatch(admitted->cmd, admitted->args, std::move(respond), borrowed);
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

Bridge::Bridge(BridgeServices services) : services_(std::move(services)) { handlerTable(); }

void Bridge::attachMain(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(onMainMessage), this);
}

void Bridge::attachRefusing(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(onRefusedMessage), nullptr);
}

std::string_view Bridge::textArg(const nlohmann::json& args, const char* key) const {
  if (lent_ && std::string_view(lent_->key) == key) return lent_->text;
  const nlohmann::json* v = member(args, key);
  return v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : std::string_view();
}

void Bridge::dispatch(const std::string& cmd, const nlohmann::json& args, Respond respond,
                      std::optional<std::string_view> borrowed) {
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
  // The borrowed text lives only while the handler runs.
  const auto outer =
      std::exchange(lent_, borrowed ? std::optional<Lent>(Lent{find(cmd)->borrows, *borrowed}) : std::nullopt);
  // A handler that throws still answers, and the main loop goes on.
  try {
    it->second(*this, args, respond);
  } catch (const std::exception&) {
    std::cerr << "[qvn] 命令 " << cmd << " が失敗しました" << std::endl;
    respond(Reply::fail(droppedText));
  }
  lent_ = outer;
}

Bridge::Handler Bridge::unavailable(std::string service) {
  return [service = std::move(service)](Bridge&, const nlohmann::json&, Respond respond) {
    respond(Reply::fail(missing(service)));
  };
}

}  // namespace qvn
