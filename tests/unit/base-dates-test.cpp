#include <gtest/gtest.h>

#include <regex>

#include "base/dates.h"

namespace qvn {
namespace {

TEST(Dates, RealDaysOnly) {
  struct Row {
    int y, m, d;
    bool ok;
  };
  const Row rows[] = {
      {2026, 12, 31, true}, {2026, 1, 1, true},  {2026, 13, 1, false}, {2026, 0, 1, false},  {2026, 4, 31, false},
      {2026, 4, 30, true},  {2026, 1, 0, false}, {2024, 2, 29, true},  {2026, 2, 29, false}, {1900, 2, 29, false},
      {2000, 2, 29, true},  {0, 2, 29, true},    {9999, 12, 31, true}, {2026, 2, 28, true},
  };
  for (const auto& r : rows) EXPECT_EQ(Dates::validDay(r.y, r.m, r.d), r.ok) << r.y << "-" << r.m << "-" << r.d;
  EXPECT_EQ(Dates::daysInMonth(2026, 13), 0);
}

TEST(Dates, LocalTodayShape) { EXPECT_TRUE(std::regex_match(Dates::localToday(), std::regex(R"(\d{4}-\d{2}-\d{2})"))); }

}  // namespace
}  // namespace qvn
