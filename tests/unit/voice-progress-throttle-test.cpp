#include <gtest/gtest.h>

#include "core/voice/progress-throttle.h"

namespace qvn {
namespace {

using std::chrono::milliseconds;

TEST(ProgressThrottle, ReportsEveryTenthOfASecondPassAboutEveryFifth) {
  ProgressThrottle t;
  const auto start = ProgressThrottle::Clock::time_point{} + std::chrono::hours(1);
  std::vector<int> passed;
  for (int i = 0; i <= 20; ++i) {
    if (t.pass(i, 20, start + milliseconds(100 * i))) passed.push_back(i);
  }
  // The first always, then one per 0.2 s (a gap of exactly 0.2 s is not more), and the last.
  EXPECT_EQ(passed, (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 20}));
}

TEST(ProgressThrottle, TheLastReportAlwaysPasses) {
  ProgressThrottle t;
  const auto now = ProgressThrottle::Clock::now();
  EXPECT_TRUE(t.pass(1, 10, now));
  EXPECT_FALSE(t.pass(5, 10, now + milliseconds(50)));
  EXPECT_TRUE(t.pass(10, 10, now + milliseconds(60)));
  EXPECT_TRUE(t.pass(10, 10, now + milliseconds(61)));
  EXPECT_TRUE(t.pass(7, 10, now + milliseconds(262)));
}

}  // namespace
}  // namespace qvn
