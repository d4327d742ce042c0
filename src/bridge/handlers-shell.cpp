// Handlers of the shell's own commands.
#include "bridge/handlers.h"
#include "bridge/status.h"
#include "shell/shell.h"

namespace qvn::Handlers {
namespace {

void pageOk(Bridge& bridge, const nlohmann::json&, Bridge::Respond respond) {
  bridge.shell().pageOK();
  respond(Bridge::Reply::none());
}

void setStatus(Bridge& bridge, const nlohmann::json& args, Bridge::Respond respond) {
  const nlohmann::json* value = Bridge::member(args, "status");
  if (!value || value->is_null()) {
    bridge.shell().setStatus(Status());
    respond(Bridge::Reply::none());
    return;
  }
  auto status = Status::parse(*value);
  if (!status) {
    respond(Bridge::Reply::fail("進捗の形が正しくありません"));
    return;
  }
  bridge.shell().setStatus(*status);
  respond(Bridge::Reply::none());
}

}  // namespace

const List& shell() {
  // Outside links and privacy panels need the main view's navigation policy,
  // Services text the capture provider; neither is in this build yet.
  static const List list = {
      {"open_external", Bridge::unavailable("外部リンクの案内")},
      {"open_privacy", Bridge::unavailable("設定画面の案内")},
      {"capture_take", Bridge::unavailable("サービスメニューの文の受け取り")},
      {"page_ok", &pageOk},
      {"set_status", &setStatus},
  };
  return list;
}

}  // namespace qvn::Handlers
