// Handlers of the agent tool commands.
#include "core/agent/folder-store.h"
#include "desktop/agent/folder-picker.h"
#include "desktop/bridge/handlers.h"
#include "desktop/shell/shell.h"

namespace qvn::Handlers {
namespace {

using Json = nlohmann::json;
using Respond = Bridge::Respond;

void pickFolder(Bridge& bridge, const Json&, Respond respond) {
  GtkWindow* window = bridge.shell().window();
  bridge.shell().folders().pick(
      [window](std::function<void(std::optional<std::string>)> done) { FolderPicker::choose(window, std::move(done)); },
      relay(std::move(respond)));
}

void folders(Bridge& bridge, const Json&, Respond respond) {
  respond(Bridge::Reply::ok(bridge.shell().folders().list()));
}

void forgetFolder(Bridge& bridge, const Json& args, Respond respond) {
  respond(Bridge::Reply{std::nullopt, bridge.shell().folders().forget(*Bridge::text(args, "id"))});
}

void listFolder(Bridge& bridge, const Json& args, Respond respond) {
  bridge.shell().folders().listFiles(*Bridge::text(args, "id"), relay(std::move(respond)));
}

void readFile(Bridge& bridge, const Json& args, Respond respond) {
  bridge.shell().folders().read(*Bridge::text(args, "id"), *Bridge::text(args, "path"), relay(std::move(respond)));
}

void readFileRange(Bridge& bridge, const Json& args, Respond respond) {
  bridge.shell().folders().readRange(*Bridge::text(args, "id"), *Bridge::text(args, "path"),
                                     *Bridge::intArg(Bridge::member(args, "begin")),
                                     *Bridge::intArg(Bridge::member(args, "end")), relay(std::move(respond)));
}

}  // namespace

const List& agent() {
  // Interim: the service is not in this build yet.
  static const List list = {
      {"agent_pick_folder", &pickFolder},
      {"agent_folders", &folders},
      {"agent_forget_folder", &forgetFolder},
      {"agent_list_folder", &listFolder},
      {"agent_read_file", &readFile},
      {"agent_read_file_range", &readFileRange},
      {"agent_site_open", Bridge::unavailable("エージェントの道具")},
      {"agent_site_read", Bridge::unavailable("エージェントの道具")},
      {"agent_site_state", Bridge::unavailable("エージェントの道具")},
      {"agent_site_stop", Bridge::unavailable("エージェントの道具")},
      {"agent_site_reload", Bridge::unavailable("エージェントの道具")},
      {"agent_site_place", Bridge::unavailable("エージェントの道具")},
      {"agent_site_hide", Bridge::unavailable("エージェントの道具")},
      {"agent_site_forget_logins", Bridge::unavailable("エージェントの道具")},
  };
  return list;
}

}  // namespace qvn::Handlers
