#include "desktop/presence/reminder-clock.h"

#include "base/config.h"
#include "base/ids.h"

namespace qvn {

void ReminderClock::start(unsigned periodSeconds, std::function<void()> onTick) {
  stop();
  onTick_ = std::move(onTick);
  // The source goes with stop(), at the latest in the destructor.
  timer_ = g_timeout_add_seconds(periodSeconds, fire, this);
}

void ReminderClock::stop() {
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
}

gboolean ReminderClock::fire(gpointer self) {
  auto* clock = static_cast<ReminderClock*>(self);
  if (clock->onTick_) clock->onTick_();
  return G_SOURCE_CONTINUE;
}

std::optional<std::string> ReminderClock::due(const Settings& settings, bool windowInFront, const Status& status) {
  GDateTime* local = g_date_time_new_now_local();
  int hour = g_date_time_get_hour(local);
  g_date_time_unref(local);
  Reminder::TickInput in{settings.reminderHours, settings.quietFrom, settings.quietTo, hour, windowInFront,
                         &status, Status::today(), Rules::nowMs(), Config::remindUnit};
  return Reminder::tick(state_, in);
}

void ReminderClock::restart() { state_.lastNotice = Rules::nowMs(); }

}  // namespace qvn
