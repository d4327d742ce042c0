// Handlers of the storage snapshot commands.
#include "bridge/handlers.h"

namespace qvn::Handlers {
namespace {

// Interim: the storage service is not in this build yet.
const Bridge::Handler unavailable = Bridge::unavailable("データの保存");

void snapshotDone(Bridge& bridge, const nlohmann::json& args, Bridge::Respond respond) {
  // The result is checked before anything starts; a missing one is refused.
  if (!Bridge::member(args, "result")) {
    respond(Bridge::Reply::fail("引数が正しくありません"));
    return;
  }
  unavailable(bridge, args, std::move(respond));
}

}  // namespace

const List& backup() {
  static const List list = {
      {"snapshot_put", unavailable},
      {"snapshot_take", unavailable},
      {"snapshot_done", &snapshotDone},
  };
  return list;
}

}  // namespace qvn::Handlers
