#include <gtest/gtest.h>

#include <climits>

#include "core/presence/reminder.h"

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
      {std::nullopt, t0, 1, true},   // first attempt of the run: no wait
      {std::nullopt, t0, 0, false},  // off
      {t0, t0 + kHour - 1, 1, false},
      {t0, t0 + kHour, 1, true},
      {t0, t0 + 3 * kHour - 1, 3, false},
      {t0, t0 + 2 * kHour, 2, true},  // hand-written 2 h works although no menu offers it
      {t0, t0 + 1000 * kHour, INT64_MAX, false},
      {0, UINT64_MAX, INT64_MAX, false},
      {t0, t0 + kHour, INT64_MIN, false},
      {t0, t0 + kHour, -1, false},
      {t0 + kHour, t0, 1, false},                  // the clock went back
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

// Ticks once a minute over a stretch of hours; what each one posts.
class ReminderTicks : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kMinute = 60 * 1000;
  std::uint64_t start = 1800000000000ULL;
  Reminder::TickState state;
  Status status;

  void SetUp() override {
    status.day = "2026-10-05";
    status.goals = {{"solve", 1, 5}};
  }
  // Runs `minutes` ticks from `from`; the times (minutes after start) of the posts.
  std::vector<int> run(int fromMinute, int minutes, std::int64_t hours, bool inFront, int localHour = 12) {
    std::vector<int> posted;
    for (int m = fromMinute; m < fromMinute + minutes; ++m) {
      std::uint64_t now = start + static_cast<std::uint64_t>(m) * kMinute;
      status.updatedAt = now;  // the page keeps reporting
      Reminder::TickInput in{hours, 22, 8, localHour, inFront, &status, "2026-10-05", now, 3600.0};
      if (Reminder::tick(state, in)) posted.push_back(m);
    }
    return posted;
  }
};

TEST_F(ReminderTicks, HourlyReminderComesAtTheFirstTickThenEveryHour) {
  EXPECT_EQ(run(1, 180, 1, false), (std::vector<int>{1, 61, 121}));
  EXPECT_EQ(state.count, 3);
}

TEST_F(ReminderTicks, WindowInFrontKeepsItSilentAndRestartsTheWait) {
  EXPECT_TRUE(run(1, 61, 1, true).empty());  // the wait restarted at minutes 1 and 61
  EXPECT_EQ(state.count, 0);
  // The window leaves the front at minute 62: the next one is a full interval after 61.
  EXPECT_EQ(run(62, 70, 1, false), (std::vector<int>{121}));
}

TEST_F(ReminderTicks, AnAttemptWithoutSentenceStillCountsAndRotates) {
  status.goals = {{"solve", 5, 5}};  // goal reached: no sentence
  EXPECT_TRUE(run(1, 61, 1, false).empty());
  EXPECT_EQ(state.count, 2);  // minutes 1 and 61 were attempts
  status.goals = {{"solve", 1, 5}};
  state.lastNotice.reset();
  std::uint64_t now = start + 200 * kMinute;
  status.updatedAt = now;
  Reminder::TickInput in{1, 22, 8, 12, false, &status, "2026-10-05", now, 3600.0};
  EXPECT_EQ(Reminder::tick(state, in), "あと4問。いまの5分で進めておこう。");  // k = 2
}

TEST_F(ReminderTicks, OffQuietHoursAndHugeIntervalsNeverPost) {
  EXPECT_TRUE(run(1, 120, 0, false).empty());
  EXPECT_TRUE(run(1, 120, 1, false, 23).empty());
  EXPECT_TRUE(run(1, 120, 1, false, 7).empty());
  EXPECT_EQ(state.count, 0);
  EXPECT_EQ(run(1, 120, INT64_MAX, false), (std::vector<int>{1}));
}

}  // namespace
}  // namespace qvn
