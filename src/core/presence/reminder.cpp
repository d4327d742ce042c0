/*
 * Decides whether a reminder is due and which sentence it shows. tick() passes the hour setting,
 * quiet hours and interval in turn, records the attempt in the caller's TickState, then has text()
 * choose a sentence by the attempt count.
 */
#include "core/presence/reminder.h"
#include "base/text.h"

#include <array>
#include <limits>
#include <string_view>

namespace qvn::Reminder {
namespace {

constexpr std::array<std::string_view, 3> kGoal = {
    "今日の目安まで、あと{n}問。1問だけでも開いてみよう。",
    "{plan}、今日はあと{n}問で目安に届きます。",
    "あと{n}問。いまの5分で進めておこう。",
};
constexpr std::array<std::string_view, 2> kNone = {
    "今日はまだ解いていません。1問だけ、どう？",
    "今、勉強してる？ 1問だけでも開いてみよう。",
};

// k counts up from 0; a negative index is read as its distance from 0 so the
// rotation never indexes out of range.
std::size_t pick(std::int64_t k, std::size_t n) {
  // Adding 1 before negating keeps the smallest 64-bit value from overflowing. For k = -4 this
  // gives 3 + 1 = 4, and 4 % 3 picks index 1.
  auto u = k < 0 ? static_cast<std::uint64_t>(-(k + 1)) + 1 : static_cast<std::uint64_t>(k);
  return static_cast<std::size_t>(u % n);
}

}  // namespace

bool inQuietHours(std::int64_t hour, std::int64_t from, std::int64_t to) {
  if (from == to) return false;
  if (from < to) return from <= hour && hour < to;
  // With from 22 and to 8, hours 23 and 7 are quiet and hour 8 is not.
  return hour >= from || hour < to;
}

std::optional<std::string> text(const Status& status, std::int64_t k, const std::string& day, std::uint64_t now) {
  if (!status.fresh(day, now)) return std::nullopt;
  if (auto remaining = status.remaining(day, now)) {
    if (*remaining == 0) return std::nullopt;
    std::string s(kGoal[pick(k, kGoal.size())]);
    Text::replaceAll(s, "{n}", std::to_string(*remaining));
    // The plan name goes in last, so a "{n}" inside it is not replaced by the number.
    Text::replaceAll(s, "{plan}", status.plan ? *status.plan : defaultPlan);
    return s;
  }
  if (status.answers == 0) return std::string(kNone[pick(k, kNone.size())]);
  return std::nullopt;
}

bool intervalPassed(std::optional<std::uint64_t> lastNoticeMs, std::uint64_t nowMs, std::int64_t hours,
                    double unitSeconds) {
  if (hours < 1) return false;
  if (!lastNoticeMs) return true;
  std::uint64_t elapsed = nowMs > *lastNoticeMs ? nowMs - *lastNoticeMs : 0;
  // In doubles: hours up to 2^63 times 3600 s stays finite and never wraps.
  double needMs = static_cast<double>(hours) * unitSeconds * 1000.0;
  // 3 hours at 3600 seconds need 10,800,000 ms, and exactly that much counts as passed.
  return static_cast<double>(elapsed) >= needMs;
}

std::optional<std::string> tick(TickState& state, const TickInput& in) {
  if (in.hours < 1) return std::nullopt;
  if (inQuietHours(in.localHour, in.quietFrom, in.quietTo)) return std::nullopt;
  if (!intervalPassed(state.lastNotice, in.now, in.hours, in.unitSeconds)) return std::nullopt;
  // Quiet hours return before this line and do not restart the interval, so the first tick after
  // them can count at once.
  state.lastNotice = in.now;
  if (in.windowInFront) return std::nullopt;
  // The first attempt gets index 0. The count also advances when no sentence results, so the
  // rotation can skip one.
  std::int64_t k = state.count++;
  if (!in.status) return std::nullopt;
  return text(*in.status, k, in.day, in.now);
}

}  // namespace qvn::Reminder
