#include <gtest/gtest.h>

#include <climits>

#include "presence/reminder.h"

namespace qvn {
namespace {

constexpr std::uint64_t kHour = 3600 * 1000;

TEST(Reminder, IntervalNeverOverflowsWhateverTheFileSays) {
  struct Row {
    std::optional<std::uint64_t> last;
    std::uint64_t now;
    std::int64_t hours;
    bool passed;
  };
  const std::uint64_t t0 = 1800000000000ULL;
  const Row rows[] = {
      {std::nullopt, t0, 1, true},        // first attempt of the run: no wait
      {std::nullopt, t0, 0, false},       // off
      {t0, t0 + kHour - 1, 1, false},
      {t0, t0 + kHour, 1, true},
      {t0, t0 + 3 * kHour - 1, 3, false},
      {t0, t0 + 2 * kHour, 2, true},      // hand-written 2 h works although no menu offers it
      {t0, t0 + 1000 * kHour, INT64_MAX, false},
      {0, UINT64_MAX, INT64_MAX, false},
      {t0, t0 + kHour, INT64_MIN, false},
      {t0, t0 + kHour, -1, false},
      {t0 + kHour, t0, 1, false},         // the clock went back
      {0, UINT64_MAX, 5124095576030431LL, false},  // hours * 3600 s just past the 64-bit range
  };
  for (const auto& r : rows)
    EXPECT_EQ(Reminder::intervalPassed(r.last, r.now, r.hours, 3600.0), r.passed)
        << r.hours << " h, last " << (r.last ? std::to_string(*r.last) : "none") << ", now " << r.now;
}

TEST(Reminder, TextRotatesAndFillsPlaceholders) {
  Status s;
  s.day = "2026-10-05";
  s.updatedAt = 1800000000000ULL;
  s.answers = 2;
  s.goals = {{"solve", 0, 4}};
  s.plan = "{n}";  // a plan name that looks like a placeholder stays as it is
  auto at = [&](std::int64_t k) { return Reminder::text(s, k, "2026-10-05", s.updatedAt); };
  EXPECT_EQ(at(0), "今日の目安まで、あと4問。1問だけでも開いてみよう。");
  EXPECT_EQ(at(1), "{n}、今日はあと4問で目安に届きます。");
  EXPECT_EQ(at(3), at(0));
  EXPECT_EQ(at(INT64_MAX), at(1));  // 2^63 - 1 = 1 mod 3
  s.plan = "";
  EXPECT_EQ(at(1), "、今日はあと4問で目安に届きます。");
  // 121 s old: stale, silent.
  EXPECT_EQ(Reminder::text(s, 0, "2026-10-05", s.updatedAt + 121000), std::nullopt);
}

}  // namespace
}  // namespace qvn
