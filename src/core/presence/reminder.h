// The periodic study reminder's rules: quiet hours, the sentence for the
// day's progress, and when the next attempt is due.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/bridge/status.h"

namespace qvn::Reminder {

inline const std::string defaultPlan = "勉強計画";

// from == to: never quiet; from < to: [from, to); else across midnight.
bool inQuietHours(std::int64_t hour, std::int64_t from, std::int64_t to);

// The sentence for notice index k, or nothing (stale status, goal reached,
// or no goals but something already answered).
std::optional<std::string> text(const Status& status, std::int64_t k, const std::string& day, std::uint64_t now);

// Whether the interval since the last counted attempt has passed. hours < 1
// is off. The interval saturates, so any hours value read from the settings
// file is safe; a clock that went back counts as no time elapsed.
bool intervalPassed(std::optional<std::uint64_t> lastNoticeMs, std::uint64_t nowMs, std::int64_t hours,
                    double unitSeconds);

// What one tick knows and keeps of the periodic reminder.
struct TickState {
  std::optional<std::uint64_t> lastNotice;  // when the last attempt counted
  std::int64_t count = 0;                   // attempts in this run
};
struct TickInput {
  std::int64_t hours = 0, quietFrom = 22, quietTo = 8;
  int localHour = 12;
  bool windowInFront = false;
  const Status* status = nullptr;
  std::string day;
  std::uint64_t now = 0;
  double unitSeconds = 3600.0;
};
// The reminder's part of a tick: the sentence to post now, or nothing. An
// attempt counts (and restarts the interval) even when it finds no sentence;
// with the window in front the interval restarts without an attempt.
std::optional<std::string> tick(TickState& state, const TickInput& in);

}  // namespace qvn::Reminder
