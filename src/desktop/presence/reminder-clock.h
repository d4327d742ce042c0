// The presence's once-a-minute timer and what the periodic study reminder
// keeps between ticks.
#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>

#include "core/presence/reminder.h"
#include "core/settings/settings.h"

namespace qvn {

class ReminderClock {
 public:
  ReminderClock() = default;
  ~ReminderClock() { stop(); }
  ReminderClock(const ReminderClock&) = delete;
  ReminderClock& operator=(const ReminderClock&) = delete;

  // Runs `onTick` every `periodSeconds` on the main loop until stop(); the
  // first run comes one period after the start.
  void start(unsigned periodSeconds, std::function<void()> onTick);
  void stop();

  // The reminder sentence to post at this tick, or nothing; see Reminder::tick.
  std::optional<std::string> due(const Settings& settings, bool windowInFront, const Status& status);
  // A new interval starts its waiting now.
  void restart();

 private:
  guint timer_ = 0;
  std::function<void()> onTick_;
  Reminder::TickState state_;
};

}  // namespace qvn
