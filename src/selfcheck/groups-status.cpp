/*
 * Checks how a study status is parsed, when it counts as fresh, and which line of text it
 * produces. The groups are declared in groups-bridge.h together with the address groups. Most
 * cases start from base() and change one property, with the day and time passed in explicitly.
 */
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/bridge/status.h"
#include "selfcheck/groups-bridge.h"

namespace qvn::SelfTest {
namespace {

// Floats are written in their shortest exact form and other values as JSON, for use as case
// labels. to_chars adds no terminator, so the returned pointer marks the end.
std::string numberText(const nlohmann::json& n) {
  if (!n.is_number_float()) return n.dump();
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, n.get<double>());
  return std::string(buf, r.ptr);
}

const std::string kStatusDay = "2026-10-05";
constexpr std::uint64_t kNow0 = 1800000000000ull;

// Values are given by position, so reordering the fields of Status would change their meaning
// here.
Status base() { return Status{kStatusDay, kNow0, 10, 3, {{"solve", 15, 10}, {"understand", 1, 10}}, {}, {}, {}}; }

}  // namespace

void groupStatusUpdatedAt(Run& run) {
  struct Row {
    nlohmann::json value;
    bool expect;
  };
  // 2^64 is one more than an unsigned 64-bit integer can hold. 9.3e18 would fit there but exceeds
  // the signed maximum of about 9.22e18. 9007199254740991 is 2^53 - 1 and is accepted.
  const Row rows[] = {
      {std::ldexp(1.0, 64), false},
      {9.3e18, false},
      {std::int64_t{9007199254740991}, true},
      {std::int64_t{1795676000000}, true},
  };
  for (const auto& row : rows) {
    nlohmann::json report = {{"day", "2026-11-26"}, {"answers", 1}, {"minutes", 1}, {"goals", nlohmann::json::array()}};
    report["updatedAt"] = row.value;
    run.check("status_updatedAt", numberText(row.value), allow(row.expect), allow(Status::parse(report).has_value()));
  }
}

void groupStatusFresh(Run& run) {
  struct Row {
    const char* label;
    Status status;
    std::string day;
    std::uint64_t now;
    bool expect;
  };
  Status badDate = base();
  // The same impossible date is also passed as today, so the refusal cannot come from a day
  // mismatch.
  badDate.day = "2026-02-30";
  Status twoSolve = base();
  twoSolve.goals = {{"solve", 15, 10}, {"solve", 15, 10}};
  Status unknownKind = base();
  unknownKind.goals = {{"x", 0, 1}};
  // Both limits are inclusive: an age of 120000 ms and a lead of 10000 ms are still fresh, and one
  // millisecond more is not.
  const Row rows[] = {
      {"120000ms ok", base(), kStatusDay, kNow0 + 120000, true},
      {"120001ms stale", base(), kStatusDay, kNow0 + 120001, false},
      {"future 10001ms", base(), kStatusDay, kNow0 - 10001, false},
      {"future 10000ms ok", base(), kStatusDay, kNow0 - 10000, true},
      {"other day", base(), "2026-10-06", kNow0, false},
      {"bad date 2026-02-30", badDate, "2026-02-30", kNow0, false},
      {"duplicate kind", twoSolve, kStatusDay, kNow0, false},
      {"unknown kind", unknownKind, kStatusDay, kNow0, false},
  };
  for (const auto& row : rows)
    run.check("status_fresh", row.label, tf(row.expect), tf(row.status.fresh(row.day, row.now)));
}

void groupStatusLine(Run& run) {
  Status noGoal = base();
  noGoal.answers = 4;
  noGoal.goals.clear();
  run.check("status_line", "fresh", "今日 10問・3分｜目安まであと9問", base().line(kStatusDay, kNow0));
  run.check("status_line", "fresh no goal", "今日 4問・3分", noGoal.line(kStatusDay, kNow0));
  // A default status is never fresh for this day and time, so the waiting message replaces the
  // counts.
  run.check("status_line", "stale", "進捗を取得できません（更新待ち）", Status().line(kStatusDay, kNow0));
}

}  // namespace qvn::SelfTest
