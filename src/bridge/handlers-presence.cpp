// Handlers of the notification commands.
#include "bridge/handlers.h"

namespace qvn::Handlers {

const List& presence() {
  // Interim: the service is not in this build yet.
  static const List list = {
      {"notify", Bridge::unavailable("通知")},
      {"notify_status", Bridge::unavailable("通知")},
      {"notify_cancel_break", Bridge::unavailable("通知")},
      {"notify_sync_reminders", Bridge::unavailable("通知")},
      {"open_notification_settings", Bridge::unavailable("通知")},
  };
  return list;
}

}  // namespace qvn::Handlers
