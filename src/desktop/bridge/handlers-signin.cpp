// Handlers of the sign-in commands.
#include "desktop/bridge/handlers.h"

namespace qvn::Handlers {

const List& signin() {
  // Interim: the service is not in this build yet.
  static const List list = {
      {"open_auth", Bridge::unavailable("ログイン")},
      {"get_auth_callbacks", Bridge::unavailable("ログイン")},
      {"ack_auth_callback", Bridge::unavailable("ログイン")},
  };
  return list;
}

}  // namespace qvn::Handlers
