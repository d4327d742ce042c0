// Handlers of the storage snapshot commands.
#include "desktop/backup/data-service.h"
#include "core/backup/job-outcome.h"
#include "desktop/bridge/handlers.h"

namespace qvn::Handlers {
namespace {

// The arguments have passed the command table's checks: the texts are there.
const std::string& textRef(const nlohmann::json& args, const char* key) {
  // This returns a reference into args, without a copy, so it lives only as long as args does. The
  // key must be present and hold a string: member() is dereferenced untested and get_ref throws on
  // another type.
  return Bridge::member(args, key)->get_ref<const std::string&>();
}

// The body is read with textArg because it may have come beside the message instead of inside it.
// That view is valid only while the handler runs, so put() must be finished with it when it
// returns.
void snapshotPut(Bridge& bridge, const nlohmann::json& args, Bridge::Respond respond) {
  auto error =
      bridge.services().data().put(textRef(args, "nonce"), textRef(args, "role"), bridge.textArg(args, "body"));
  respond(error ? Bridge::Reply::fail(*error) : Bridge::Reply::none());
}

void snapshotTake(Bridge& bridge, const nlohmann::json& args, Bridge::Respond respond) {
  auto taken = bridge.services().data().take(textRef(args, "nonce"));
  Bridge::Reply reply;
  reply.file = taken.body;
  reply.error = taken.error;
  respond(std::move(reply));
}

// A missing result and one that does not parse are refused alike, before done() is called, so
// neither reaches the data service.
void snapshotDone(Bridge& bridge, const nlohmann::json& args, Bridge::Respond respond) {
  const nlohmann::json* raw = Bridge::member(args, "result");
  auto result = raw ? Backup::Result::parse(*raw) : std::nullopt;
  if (!result) {
    respond(Bridge::Reply::fail("引数が正しくありません"));
    return;
  }
  auto error = bridge.services().data().done(textRef(args, "nonce"), *result);
  respond(error ? Bridge::Reply::fail(*error) : Bridge::Reply::none());
}

}  // namespace

const List& backup() {
  static const List list = {
      {"snapshot_put", &snapshotPut},
      {"snapshot_take", &snapshotTake},
      {"snapshot_done", &snapshotDone},
  };
  return list;
}

}  // namespace qvn::Handlers
