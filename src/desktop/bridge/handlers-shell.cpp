// Handlers of the shell's own commands.
#include "desktop/bridge/handlers.h"
#include "core/bridge/status.h"
#include "core/shell/capture.h"

namespace qvn::Handlers {
namespace {

void pageOk(Bridge& bridge, const nlohmann::json&, Bridge::Respond respond) {
  bridge.services().pageOK();
  respond(Bridge::Reply::none());
}

// A missing or null status resets to a default Status. Any other value must parse; if it does not,
// the page gets an error and the status set before stays in place.
void setStatus(Bridge& bridge, const nlohmann::json& args, Bridge::Respond respond) {
  const nlohmann::json* value = Bridge::member(args, "status");
  if (!value || value->is_null()) {
    bridge.services().setStatus(Status());
    respond(Bridge::Reply::none());
    return;
  }
  auto status = Status::parse(*value);
  if (!status) {
    respond(Bridge::Reply::fail("進捗の形が正しくありません"));
    return;
  }
  bridge.services().setStatus(*status);
  respond(Bridge::Reply::none());
}

// openOutside() decides whether the link may be opened, and false becomes the error text. The url
// is dereferenced on the strength of the command's argument checks.
void openExternal(Bridge& bridge, const nlohmann::json& args, Bridge::Respond respond) {
  if (bridge.services().openOutside(*Bridge::text(args, "url"))) respond(Bridge::Reply::none());
  else respond(Bridge::Reply::fail("このリンクは外で開けません"));
}

void openPrivacy(Bridge& bridge, const nlohmann::json& args, Bridge::Respond respond) {
  if (bridge.services().openPrivacy(*Bridge::text(args, "kind"))) respond(Bridge::Reply::none());
  else respond(Bridge::Reply::fail("この設定の画面は開けません"));
}

// With nothing captured the reply has no value, which differs from a captured empty text: that
// would be sent as an empty string. The page can therefore tell the two apart.
void captureTake(Bridge& bridge, const nlohmann::json&, Bridge::Respond respond) {
  auto text = bridge.services().capture().take();
  respond(text ? Bridge::Reply::ok(*text) : Bridge::Reply::none());
}

}  // namespace

const List& shell() {
  static const List list = {
      {"open_external", &openExternal}, {"open_privacy", &openPrivacy},
      {"capture_take", &captureTake},   {"page_ok", &pageOk},
      {"set_status", &setStatus},
  };
  return list;
}

}  // namespace qvn::Handlers
