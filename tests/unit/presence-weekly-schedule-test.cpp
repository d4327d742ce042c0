/*
 * Checks the weekly schedule that stores calendar reminders in a file and hands out those that
 * have come due. The time of the next firing is worked out in a given time zone, so a reminder
 * keeps its wall clock hour when daylight saving shifts UTC. Requests are added with the current
 * time, taken as time moves on, and read back by a second schedule on the same file after load.
 * The last tests put obstacles and damaged records in the file's place to show what a failed save
 * or load leaves behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/presence/weekly-schedule.h"
#include "base/files.h"
#include "test-support.h"

namespace qvn {
namespace {

constexpr std::uint64_t kMin = 60 * 1000;
constexpr std::uint64_t kDay = 24 * 60 * kMin;

struct Zone {
  GTimeZone* tz;
  // An unknown zone gives null, which the destructor allows for and the first test asserts
  // against.
  explicit Zone(const char* id) : tz(g_time_zone_new_identifier(id)) {}
  ~Zone() {
    if (tz) g_time_zone_unref(tz);
  }
};

// Weekdays run from 1 for Sunday to 7 for Saturday.
DateMatch weekly(int weekday, int hour, int minute) {
  DateMatch m;
  m.weekday = weekday;
  m.hour = hour;
  m.minute = minute;
  return m;
}

NoticeRequest reminder(const std::string& id, DateMatch m) {
  NoticeRequest r;
  r.identifier = id;
  r.title = "クオルバニ問題集";
  r.body = "勉強の時間";
  r.trigger = CalendarTrigger{m, true};
  return r;
}

TEST(WeeklySchedule, NextFireFollowsTheWallClockAcrossDaylightSaving) {
  Zone ny("America/New_York");
  Zone berlin("Europe/Berlin");
  ASSERT_TRUE(ny.tz && berlin.tz);
  struct Row {
    const char* what;
    GTimeZone* tz;
    DateMatch match;
    std::uint64_t after;
    std::uint64_t want;
  };
  // The result is strictly later than the given time. From one Monday 09:00 to the next is 167
  // hours when clocks go forward, and the Berlin row spans 169 hours in autumn. The missing 02:30
  // fires at 03:00 daylight time, the moment the clocks jump, and the doubled 01:30 skips its
  // first pass even when asked ten minutes before it.
  const Row rows[] = {
      {"Monday 09:00 in winter", ny.tz, weekly(2, 9, 0), 1772460000000ULL - 1, 1772460000000ULL},
      {"the Monday after clocks went forward: still 09:00, one hour less UTC", ny.tz, weekly(2, 9, 0), 1772460000000ULL,
       1773061200000ULL},
      {"Sunday 02:30 does not exist on the change day: first valid time after it", ny.tz, weekly(1, 2, 30),
       1772902800000ULL, 1772953200000ULL},
      {"Sunday 01:30 occurs twice when clocks go back: once, in standard time", ny.tz, weekly(1, 1, 30),
       1793511000000ULL - 10 * kMin, 1793514600000ULL},
      {"and the week after that, not the same night again", ny.tz, weekly(1, 1, 30), 1793514600000ULL,
       1794119400000ULL},
      {"Saturday 23:59 before and after the autumn change", berlin.tz, weekly(7, 23, 59), 1792879140000ULL,
       1793487540000ULL},
      {"an exact match is not after itself", berlin.tz, weekly(7, 23, 59), 1792879140000ULL - 1, 1792879140000ULL},
  };
  for (const auto& r : rows) EXPECT_EQ(WeeklySchedule::nextFire(r.match, r.after, r.tz), r.want) << r.what;

  DateMatch noHour;
  noHour.minute = 0;
  EXPECT_FALSE(WeeklySchedule::nextFire(noHour, 0, ny.tz));
  // No year has this date, so the search must end by itself instead of looking forever.
  DateMatch feb30 = weekly(1, 9, 0);
  feb30.month = 2;
  feb30.day = 30;
  EXPECT_FALSE(WeeklySchedule::nextFire(feb30, 1772460000000ULL, ny.tz));
}

class WeeklyScheduleFile : public test::TempDir {
 protected:
  std::filesystem::path file() const { return dir / "scheduled-notifications.json"; }
};

TEST_F(WeeklyScheduleFile, FiresOnceOnTimeAndNeverInABurstAfterAGap) {
  Zone ny("America/New_York");
  const std::uint64_t monday9 = 1772460000000ULL;  // 2026-03-02 09:00 EST
  WeeklySchedule s(file());
  ASSERT_TRUE(s.add(reminder("qvn.study.remind.0.2", weekly(2, 9, 0)), monday9 - 5 * kMin));
  ASSERT_TRUE(s.add(reminder("qvn.study.remind.1.2", weekly(2, 9, 3)), monday9 - 5 * kMin));

  struct Step {
    const char* what;
    std::uint64_t now;
    std::vector<std::string> fired;
  };
  // The steps share one schedule, so their order matters: each take uses up what it returns. At
  // 09:12 the 09:03 reminder is 9 minutes late and still fires. After the sleep it is already noon
  // in daylight time, about three hours past that Monday's times, so both are dropped.
  const Step steps[] = {
      {"before the time", monday9 - kMin, {}},
      {"on time", monday9 + 20 * 1000, {"qvn.study.remind.0.2"}},
      {"the same minute again", monday9 + 40 * 1000, {}},
      {"a little late, within the grace", monday9 + 12 * kMin, {"qvn.study.remind.1.2"}},
      // Asleep for three weeks: the missed Mondays are dropped, not delivered.
      {"after a long sleep", monday9 + 21 * kDay + 2 * 3600 * 1000, {}},
      // The next Monday after the sleep is 09:00 EDT, an hour earlier in UTC.
      {"the Monday after the gap", monday9 + 28 * kDay - 3600 * 1000 + 30 * 1000, {"qvn.study.remind.0.2"}},
  };
  for (const auto& st : steps) {
    std::vector<std::string> ids;
    for (const auto& r : s.take(st.now, ny.tz)) ids.push_back(r.identifier);
    EXPECT_EQ(ids, st.fired) << st.what;
  }
}

TEST_F(WeeklyScheduleFile, LateStartDropsStaleTimesButKeepsOneJustMissed) {
  Zone ny("America/New_York");
  const std::uint64_t monday9 = 1772460000000ULL;
  {
    // This schedule is gone before the next one loads, so only the file carries the reminder over.
    WeeklySchedule s(file());
    ASSERT_TRUE(s.add(reminder("qvn.study.remind.0.2", weekly(2, 9, 0)), monday9 - 30 * kDay));
  }
  WeeklySchedule later(file());
  later.load();
  ASSERT_EQ(later.pending().size(), 1u);
  // Started 4 minutes after the time, the application was off for a month before.
  auto due = later.take(monday9 + 4 * kMin, ny.tz);
  // Four earlier Mondays were missed as well, but only the one from 4 minutes ago is delivered.
  ASSERT_EQ(due.size(), 1u);
  EXPECT_TRUE(later.take(monday9 + 5 * kMin, ny.tz).empty());
}

TEST_F(WeeklyScheduleFile, KeepsPendingRequestsOwnerOnlyAcrossRuns) {
  WeeklySchedule s(file());
  auto a = reminder("qvn.study.remind.0.1", weekly(1, 8, 0));
  auto b = reminder("qvn.study.remind.2.7", weekly(7, 23, 59));
  ASSERT_TRUE(s.add(a, 1000));
  ASSERT_TRUE(s.add(b, 1000));
  b.body = "replaced";
  // The same identifier replaces the stored request and keeps its place, so the file holds two
  // entries.
  ASSERT_TRUE(s.add(b, 2000));
  NoticeRequest immediate;
  immediate.identifier = "now";
  // A request without a trigger has no time to wait for and is refused.
  EXPECT_FALSE(s.add(immediate, 1000));

  WeeklySchedule again(file());
  again.load();
  EXPECT_EQ(again.pending(), (std::vector<NoticeRequest>{a, b}));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An unknown identifier does not make the removal fail.
  ASSERT_TRUE(again.remove({"qvn.study.remind.0.1", "unknown"}));
  WeeklySchedule third(file());
  third.load();
  EXPECT_EQ(third.pending(), (std::vector<NoticeRequest>{b}));
}

TEST_F(WeeklyScheduleFile, UnwritableOrMalformedFileLosesNothingSilently) {
  std::filesystem::create_directories(file());  // a folder in the way: every save fails
  WeeklySchedule s(file());
  EXPECT_FALSE(s.add(reminder("qvn.study.remind.0.1", weekly(1, 8, 0)), 0));
  // A failed save must also undo the change in memory, or the list would show a reminder the file
  // never got.
  EXPECT_TRUE(s.pending().empty());
  // This removes only an empty folder, so the failed save must not have left anything inside.
  std::filesystem::remove(file());

  // Valid JSON of the wrong shape loads as an empty list.
  ASSERT_TRUE(Files::writePrivate(file(), "{\"pending\": 3}"));
  WeeklySchedule bad(file());
  bad.load();
  EXPECT_TRUE(bad.pending().empty());

  // The next sync after damage keeps the damaged record beside the new one.
  const std::string truncated = "{\"pending\": [{\"request\": {\"identifier\": \"qvn.study.remind.0.1\"";
  ASSERT_TRUE(Files::writePrivate(file(), truncated));
  WeeklySchedule damaged(file());
  damaged.load();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(damaged.add(reminder("qvn.study.remind.0.2", weekly(2, 8, 0)), 0));
  testing::internal::GetCapturedStderr();
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.path().filename().string().starts_with("scheduled-notifications.json.bad-")) continue;
    ++kept;
    EXPECT_EQ(test::slurp(e.path()), truncated);
  }
  // The earlier malformed record was only loaded and never followed by an add, so it leaves no
  // copy.
  EXPECT_EQ(kept, 1);

  // A record that cannot be read as a file is never replaced.
  std::filesystem::remove(file());
  // Opening a pipe to read waits for a writer, and none exists here, so add has to fail without
  // waiting. Renaming a new file over it would also destroy it, which the last check rules out.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  WeeklySchedule fifo(file());
  EXPECT_FALSE(fifo.add(reminder("qvn.study.remind.0.3", weekly(3, 8, 0)), 0));
  EXPECT_TRUE(std::filesystem::is_fifo(file()));
}

}  // namespace
}  // namespace qvn
