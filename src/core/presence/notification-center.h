// Local notifications on the Linux desktop: immediate notices go to the
// notification server at once; calendar-triggered ones wait in our own
// schedule and go to the server when their time comes.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/linux/notification-client.h"
#include "core/presence/weekly-schedule.h"

namespace qvn {

class NotificationCenter {
 public:
  using Done = NotificationClient::Done;

  NotificationCenter(std::filesystem::path scheduleFile, std::string appName, std::string iconName,
                     std::string desktopEntry);
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Reads the pending list and starts firing it.
  void start();

  // There is no permission to ask for on the desktop: notices are allowed
  // while a notification server answers. "authorized" or "denied".
  void authorizationStatus(std::function<void(std::string)> done);
  void requestAuthorization(std::function<void(bool)> done);

  // Immediate (no trigger) or scheduled (calendar trigger).
  void add(const NoticeRequest& request, Done done);
  std::vector<NoticeRequest> pending() const { return schedule_.pending(); }
  // False when the pending list could not be saved.
  bool removePending(const std::vector<std::string>& identifiers);
  void removeDelivered(const std::vector<std::string>& identifiers);

  // A click on one of our notices.
  std::function<void(const NoticeRequest&)> onClick;

  // Delivers what is due at `nowMs` (the timer passes the clock).
  void fireDue(std::uint64_t nowMs);

 private:
  static gboolean onTimer(gpointer self);

  WeeklySchedule schedule_;
  NotificationClient client_;
  guint timer_ = 0;
};

}  // namespace qvn
