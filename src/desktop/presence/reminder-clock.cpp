/*
 * Drives a repeating timer and works out whether a reminder is due. The timer only runs the given
 * callback, so it is up to that callback to ask due(), which passes on the remembered state
 * between calls.
 */
#include "desktop/presence/reminder-clock.h"

#include "base/config.h"
#include "base/dates.h"
#include "base/main-hop.h"

namespace qvn {

void ReminderClock::start(unsigned periodSeconds, std::function<void()> onTick) {
  // Without this a second start() would overwrite the old source's id and leave that source
  // running.
  stop();
  onTick_ = std::move(onTick);
  // The source goes with stop(), at the latest in the destructor.
  timer_ = everySeconds(periodSeconds, [this] {
    if (onTick_) onTick_();
    return true;
  });
}

void ReminderClock::stop() {
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
}

std::optional<std::string> ReminderClock::due(const Settings& settings, bool windowInFront, const Status& status) {
  GDateTime* local = g_date_time_new_now_local();
  int hour = g_date_time_get_hour(local);
  g_date_time_unref(local);
  Reminder::TickInput in{settings.reminderHours, settings.quietFrom, settings.quietTo,  hour, windowInFront, &status,
                         Status::today(),        Dates::nowMs(),     Config::remindUnit};
  return Reminder::tick(state_, in);
}

void ReminderClock::restart() { state_.lastNotice = Dates::nowMs(); }

}  // namespace qvn
