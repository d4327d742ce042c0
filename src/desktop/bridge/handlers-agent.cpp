// Handlers of the agent tool commands.
#include "desktop/bridge/handlers.h"

namespace qvn::Handlers {

const List& agent() {
  // Interim: the service is not in this build yet.
  static const List list = {
      {"agent_pick_folder", Bridge::unavailable("エージェントの道具")},
      {"agent_folders", Bridge::unavailable("エージェントの道具")},
      {"agent_forget_folder", Bridge::unavailable("エージェントの道具")},
      {"agent_list_folder", Bridge::unavailable("エージェントの道具")},
      {"agent_read_file", Bridge::unavailable("エージェントの道具")},
      {"agent_read_file_range", Bridge::unavailable("エージェントの道具")},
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
