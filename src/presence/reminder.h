// The periodic study reminder's rules: quiet hours, the sentence for the
// day's progress, and when the next attempt is due.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/status.h"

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

}  // namespace qvn::Reminder
