// Handlers of the voice engine commands.
#include "bridge/handlers.h"

namespace qvn::Handlers {

const List& voice() {
  // Interim: the service is not in this build yet.
  static const List list = {
      {"zunda_status", Bridge::unavailable("音声エンジン")},
      {"zunda_download", Bridge::unavailable("音声エンジン")},
      {"zunda_cancel", Bridge::unavailable("音声エンジン")},
      {"zunda_remove", Bridge::unavailable("音声エンジン")},
      {"zunda_prepare", Bridge::unavailable("音声エンジン")},
      {"zunda_release", Bridge::unavailable("音声エンジン")},
      {"zunda_speak", Bridge::unavailable("音声エンジン")},
  };
  return list;
}

}  // namespace qvn::Handlers
