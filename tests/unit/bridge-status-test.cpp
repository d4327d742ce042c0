/*
 * Follows a status report from JSON to display text. Status::parse accepts or refuses the shape,
 * fresh judges the result against a day and time, and remaining and line give figures only while
 * it is fresh. Day and time are passed in as arguments, which lets the tests hit each bound
 * exactly; today() is the one call here that reads the clock. The helpers build an accepted report
 * or a sample Status for the cases to alter.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/bridge/status.h"

namespace qvn {
namespace {

using nlohmann::json;

// Leaves out goalDone, goalTarget and plan, which are optional, and is accepted as it stands.
json baseReport() {
  return {
      {"day", "2026-11-26"}, {"updatedAt", 1795676000000}, {"answers", 1}, {"minutes", 1}, {"goals", json::array()}};
}

// The report is taken by value, so the caller's stays unchanged; the key is added if absent and
// overwritten otherwise.
json with(json report, const std::string& key, json value) {
  report[key] = std::move(value);
  return report;
}

json goal(const std::string& kind, json done = 0, json target = 1) {
  return {{"kind", kind}, {"done", done}, {"target", target}};
}

// S of the status rules: two goals, one of them over-done.
Status sampleS() {
  return Status{"2026-01-05", 1800000000000ull, 10, 3, {{"solve", 15, 10}, {"understand", 1, 10}}, {}, {}, {}};
}

}  // namespace

// The shape is closed at both levels: an unknown key in the report or in a goal refuses the whole
// report, as does a repeated goal kind. The calendar is not consulted, so "2026-02-30" parses here
// and is turned down by validDate instead.
TEST(StatusParse, AcceptsOnlyTheExactShape) {
  struct Case {
    const char* label;
    json value;
    bool accepted;
  };
  json extraGoalKey = goal("solve");
  extraGoalKey["x"] = 1;
  // Counts must be whole and fit 32 unsigned bits: 4294967295 is accepted, 4294967296 is not, and
  // 2.0 counts as whole. updatedAt must stay below 2^53, the point from which a double can no
  // longer tell neighbouring integers apart.
  const Case cases[] = {
      {"base", baseReport(), true},
      {"not an object", json::array({baseReport()}), false},
      {"null", json(nullptr), false},
      {"unknown key", with(baseReport(), "extra", 1), false},
      {"missing day",
       [] {
         auto r = baseReport();
         r.erase("day");
         return r;
       }(),
       false},
      {"missing updatedAt",
       [] {
         auto r = baseReport();
         r.erase("updatedAt");
         return r;
       }(),
       false},
      {"missing goals",
       [] {
         auto r = baseReport();
         r.erase("goals");
         return r;
       }(),
       false},
      {"day short month", with(baseReport(), "day", "2026-2-30"), false},
      {"day impossible but shaped", with(baseReport(), "day", "2026-02-30"), true},
      {"day with newline", with(baseReport(), "day", "2026-01-05\n"), false},
      {"answers 1.5", with(baseReport(), "answers", 1.5), false},
      {"answers -1", with(baseReport(), "answers", -1), false},
      {"answers true", with(baseReport(), "answers", true), false},
      {"answers \"1\"", with(baseReport(), "answers", "1"), false},
      {"answers 2.0", with(baseReport(), "answers", 2.0), true},
      {"answers 2^32", with(baseReport(), "answers", 4294967296ull), false},
      {"answers 2^32-1", with(baseReport(), "answers", 4294967295ull), true},
      {"updatedAt 2^53", with(baseReport(), "updatedAt", 9007199254740992ull), false},
      {"updatedAt 2^53+1", with(baseReport(), "updatedAt", 9007199254740993ull), false},
      {"three goals", with(baseReport(), "goals", json::array({goal("solve"), goal("understand"), goal("solve")})),
       false},
      {"two solve goals", with(baseReport(), "goals", json::array({goal("solve"), goal("solve")})), false},
      {"goal with extra key", with(baseReport(), "goals", json::array({extraGoalKey})), false},
      {"goal missing target", with(baseReport(), "goals", json::array({json{{"kind", "solve"}, {"done", 1}}})), false},
      {"goal kind in capitals", with(baseReport(), "goals", json::array({goal("Solve")})), false},
      {"goal entry not object", with(baseReport(), "goals", json::array({1})), false},
      {"two distinct goals", with(baseReport(), "goals", json::array({goal("solve"), goal("understand")})), true},
      {"plan null", with(baseReport(), "plan", nullptr), true},
      {"plan number", with(baseReport(), "plan", 3), false},
      {"plan empty", with(baseReport(), "plan", ""), true},
      {"goalDone null", with(baseReport(), "goalDone", nullptr), true},
      {"goalDone text", with(baseReport(), "goalDone", "3"), false},
      {"goalTarget whole", with(baseReport(), "goalTarget", 7), true},
  };
  for (const auto& c : cases) EXPECT_EQ(Status::parse(c.value).has_value(), c.accepted) << c.label;
}

TEST(StatusParse, KeepsEveryFieldAndTheGoalOrder) {
  json report = baseReport();
  // Puts "understand" first so that any sorting of the goals by parse would show in the
  // comparison.
  report["goals"] = json::array({goal("understand", 2, 5), goal("solve", 7, 3)});
  report["goalDone"] = 4;
  report["goalTarget"] = 9;
  report["plan"] = "基礎";
  auto s = Status::parse(report);
  ASSERT_TRUE(s);
  Status expect{"2026-11-26", 1795676000000ull, 1, 1, {{"understand", 2, 5}, {"solve", 7, 3}}, 4u, 9u, "基礎"};
  EXPECT_EQ(*s, expect);
  // A null plan is accepted but must read as absent, not as empty text.
  auto noPlan = Status::parse(with(baseReport(), "plan", nullptr));
  ASSERT_TRUE(noPlan);
  EXPECT_FALSE(noPlan->plan.has_value());
}

// Both limits are inclusive. A report is fresh up to 120000 after updatedAt and, for a reader
// whose clock lags, up to 10000 before it; one more on either side makes it stale. The day must
// match as well.
TEST(StatusFresh, BoundsAndShapes) {
  const std::uint64_t t = 1800000000000ull;
  Status s = sampleS();
  EXPECT_TRUE(s.fresh("2026-01-05", t + 120000));
  EXPECT_FALSE(s.fresh("2026-01-05", t + 120001));
  EXPECT_TRUE(s.fresh("2026-01-05", t - 10000));
  EXPECT_FALSE(s.fresh("2026-01-05", t - 10001));
  EXPECT_FALSE(s.fresh("2026-01-06", t));

  // The age would be 0 here, well within the limits, yet an updatedAt of zero is refused by
  // itself.
  Status zero = s;
  zero.updatedAt = 0;
  EXPECT_FALSE(zero.fresh("2026-01-05", 0));

  Status longPlan = s;
  longPlan.plan = std::string(200, 'a');
  EXPECT_TRUE(longPlan.fresh("2026-01-05", t));
  // 201 user-perceived characters, each several bytes: stale.
  std::string plan;
  for (int i = 0; i < 201; ++i) plan += "が";
  longPlan.plan = plan;
  EXPECT_FALSE(longPlan.fresh("2026-01-05", t));
  // A stale status yields this fixed text in place of its old counts.
  EXPECT_EQ(longPlan.line("2026-01-05", t), "進捗を取得できません（更新待ち）");

  // parse already refuses a third goal, but a Status can also be filled in directly, so fresh
  // checks the count again.
  Status three = s;
  three.goals.push_back({"solve", 0, 1});
  EXPECT_FALSE(three.fresh("2026-01-05", t));

  EXPECT_FALSE(Status().fresh("", t));
}

TEST(StatusRemaining, OverDoneGoalsDoNotLendToOthers) {
  const std::uint64_t t = 1800000000000ull;
  Status s = sampleS();
  // Each goal's shortfall is cut off at zero before adding: solve has 15 of 10 and gives 0,
  // understand has 1 of 10 and gives 9. Subtracting the totals, 20 - 16, would give 4 and hide
  // unfinished work.
  EXPECT_EQ(s.remaining("2026-01-05", t), 9u);
  s.goals[1].done = 10;
  // Zero means that every goal is met; a status without goals, or a stale one, gives no value at
  // all.
  EXPECT_EQ(s.remaining("2026-01-05", t), 0u);
  EXPECT_EQ(s.line("2026-01-05", t), "今日 10問・3分｜目安まであと0問");
  s.goals.clear();
  EXPECT_FALSE(s.remaining("2026-01-05", t).has_value());
  EXPECT_FALSE(sampleS().remaining("2026-01-06", t).has_value());
}

// The form must be padded and the day must exist. 2024 is a leap year, while 2100 is divisible by
// 100 but not by 400, so its 29 February is refused.
TEST(StatusValidDate, RealGregorianDatesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"2026-01-05", true},  {"2026-02-30", false}, {"2024-02-29", true}, {"2100-02-29", false}, {"2026-13-01", false},
      {"2026-00-10", false}, {"2026-1-5", false},   {"", false},          {"abcd-ef-gh", false}, {"2026-12-31", true},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(Status::validDate(text), valid) << text;
}

TEST(StatusToday, PaddedLocalDate) {
  std::string today = Status::today();
  // Has to hold before positions 4 and 7 are read.
  ASSERT_EQ(today.size(), 10u);
  EXPECT_TRUE(Status::validDate(today));
  EXPECT_EQ(today[4], '-');
  EXPECT_EQ(today[7], '-');
}

}  // namespace qvn
