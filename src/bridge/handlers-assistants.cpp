// Handlers of the AI assistant commands.
#include "bridge/handlers.h"

namespace qvn::Handlers {

const List& assistants() {
  // Interim: the service is not in this build yet.
  static const List list = {
      {"own_cli_status", Bridge::unavailable("AI アシスタント")},
      {"own_cli_allow", Bridge::unavailable("AI アシスタント")},
      {"own_cli_forget", Bridge::unavailable("AI アシスタント")},
      {"own_cli_run", Bridge::unavailable("AI アシスタント")},
      {"own_keys_list", Bridge::unavailable("AI アシスタント")},
      {"own_key_edit", Bridge::unavailable("AI アシスタント")},
      {"own_key_request", Bridge::unavailable("AI アシスタント")},
  };
  return list;
}

}  // namespace qvn::Handlers
