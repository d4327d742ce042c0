/*
 * Feeds fixed inputs to the study notice, reminder, status and hotkey rules and compares each
 * result, turned into text, with a literal expectation. A group passes run.check its group name, a
 * case label, the expected text and the actual text, in that order. The helpers ahead of the
 * groups build new data on each call, so a group can alter its copy without touching another
 * group's. Status cases use one fixed day and time, which keeps the results independent of the
 * real clock.
 */
#include "selfcheck/groups-presence.h"

#include <nlohmann/json.hpp>

#include "core/presence/hotkey-combo.h"
#include "core/presence/reminder.h"
#include "core/presence/study-notice.h"

namespace qvn::SelfTest {
namespace {

using nlohmann::json;

// rq0 and rq1 sit at opposite ends of the accepted ranges: slot 0 and 2, weekday 1 and 7, 00:00
// and 23:59. One step outside, such as slot 3 or weekday 8, is expected to be refused.
json rq0() { return {{"slot", 0}, {"weekday", 1}, {"hour", 0}, {"minute", 0}, {"body", "勉強の時間"}}; }
json rq1() { return {{"slot", 2}, {"weekday", 7}, {"hour", 23}, {"minute", 59}, {"body", "勉強の時間"}}; }

// Carries the break ID, so it serves as the notice that reminderIDs must leave out.
NoticeRequest breakRequest() {
  NoticeRequest r;
  r.identifier = StudyNotice::breakID;
  return r;
}

// Gives slots * 7 entries, each with its own slot and weekday pair; grid(3) gives 21.
json grid(int slots) {
  json items = json::array();
  for (int slot = 0; slot < slots; ++slot)
    for (int weekday = 1; weekday <= 7; ++weekday) {
      json item = rq0();
      item["slot"] = slot;
      item["weekday"] = weekday;
      items.push_back(item);
    }
  return items;
}

// "-1" marks a refused list, which keeps it apart from "0", an accepted list with no entries.
std::string countOrMinus(const std::optional<std::vector<NoticeRequest>>& r) {
  return r ? std::to_string(r->size()) : "-1";
}

Status statusS() {
  Status s;
  s.day = "2026-10-05";
  s.updatedAt = 1800000000000ULL;
  s.answers = 10;
  s.minutes = 3;
  // Solve is at 15 of 10 and understand at 1 of 10. The surplus of 5 must not offset the other
  // goal, so 9 remain rather than 4.
  s.goals = {{"solve", 15, 10}, {"understand", 1, 10}};
  return s;
}

// Both equal the day and update time in statusS, so an unmodified status has an age of zero.
constexpr const char* kDay = "2026-10-05";
constexpr std::uint64_t kNow = 1800000000000ULL;

}  // namespace

void groupNotifySyncReminders(Run& run) {
  const char* g = "notify_sync_reminders";
  json two = json::array({rq0(), rq1()});
  // A refused list becomes an empty one here, so the checks below fail with a record instead of
  // reading an empty optional.
  auto r = StudyNotice::reminderRequests(&two).value_or(std::vector<NoticeRequest>{});
  std::vector<NoticeRequest> withBreak{breakRequest()};
  withBreak.insert(withBreak.end(), r.begin(), r.end());
  run.check(g, "曜日別ID", "qvn.study.remind.0.1,qvn.study.remind.2.7", join(StudyNotice::reminderIDs(withBreak), ","));

  // Stays false when the list is empty or the last request has no trigger, so the case is recorded
  // as a mismatch. The last request is expected to come from rq1, the final input.
  bool weekly = false;
  if (!r.empty() && r.back().trigger) {
    const auto& t = *r.back().trigger;
    DateMatch want;
    want.hour = 23;
    want.minute = 59;
    want.weekday = 7;
    auto kind = r.back().userInfo.find("qvnKind");
    weekly = t.match == want && t.repeats && kind != r.back().userInfo.end() && kind->second == "study-remind";
  }
  run.check(g, "土曜23:59に毎週", "allow", allow(weekly));

  json full = grid(3);
  run.check(g, "21件", "21", countOrMinus(StudyNotice::reminderRequests(&full)));
  json over = grid(3);
  // The 21 entries already use up every accepted slot and weekday pair, so a 22nd has to repeat
  // one. The two-entry list below tests repetition with the count well under the limit.
  over.push_back(rq0());
  run.check(g, "22件", "deny", allow(StudyNotice::reminderRequests(&over).has_value()));
  json twice = json::array({rq0(), rq0()});
  run.check(g, "重複した枠と曜日", "deny", allow(StudyNotice::reminderRequests(&twice).has_value()));
  // An empty array is valid input and yields zero requests; it is not treated as a refusal.
  json empty = json::array();
  run.check(g, "空で予約解除", "0", countOrMinus(StudyNotice::reminderRequests(&empty)));
}

void groupNotifyReminderArgs(Run& run) {
  struct Row {
    const char* key;
    json value;
    const char* shown;
  };
  // Covers values just out of range, a fraction, a boolean, a number given as a string, and a body
  // with nothing but a space.
  const Row rows[] = {
      {"slot", 3, "3"},     {"slot", -1, "-1"},     {"weekday", 0, "0"},    {"weekday", 8, "8"},  {"hour", 24, "24"},
      {"minute", 60, "60"}, {"hour", 12.5, "12.5"}, {"hour", true, "true"}, {"minute", "0", "0"}, {"body", " ", " "},
  };
  for (const auto& row : rows) {
    // Starts from the valid rq0 and replaces one field, so a refusal can only be due to that
    // field.
    json item = rq0();
    item[row.key] = row.value;
    json items = json::array({item});
    run.check("notify_reminder_args", std::string(row.key) + "=" + row.shown, "deny",
              allow(StudyNotice::reminderRequests(&items).has_value()));
  }
}

void groupNotifyStatus(Run& run) {
  run.check("notify_status", "勉強通知以外のIDは対象外", "0",
            std::to_string(StudyNotice::reminderIDs({breakRequest()}).size()));
}

void groupOpenNotificationSettings(Run& run) {
  run.check("open_notification_settings", "固定URL", "gnome-control-center:notifications", StudyNotice::settingsURL);
}

void groupQuietHours(Run& run) {
  struct Row {
    int hour, from, to;
    bool quiet;
  };
  // The start hour is quiet and the end hour is not. With 22-8 the span crosses midnight: 22, 23,
  // 0 and 7 are quiet, 8 and 21 are not. Equal ends, as in 5-5, mean no quiet hours at all.
  const Row rows[] = {{23, 22, 8, true},  {7, 22, 8, true},  {8, 22, 8, false}, {21, 22, 8, false},
                      {22, 22, 8, true},  {0, 22, 8, true},  {9, 9, 17, true},  {16, 9, 17, true},
                      {17, 9, 17, false}, {8, 9, 17, false}, {5, 5, 5, false}};
  for (const auto& r : rows)
    run.check("quiet_hours", std::to_string(r.hour) + " in " + std::to_string(r.from) + "-" + std::to_string(r.to),
              tf(r.quiet), tf(Reminder::inQuietHours(r.hour, r.from, r.to)));
}

void groupReminderText(Run& run) {
  const char* g = "reminder_text";
  // Fixes the day and time, leaving the status and k as the only things that vary between cases.
  auto text = [](const Status& s, std::int64_t k) { return orNil(Reminder::text(s, k, kDay, kNow)); };
  Status s = statusS();
  run.check(g, "two lanes remaining 9", "true", tf(text(s, 0).find("9問") != std::string::npos));
  run.check(g, "overdone solve does not erase understand", "9", std::to_string(s.remaining(kDay, kNow).value_or(0)));
  Status reached = s;
  reached.goals[1].done = 10;
  run.check(g, "goal reached", "nil", text(reached, 0));
  // Without goals, the answer count decides for k=0: zero answers give a nudge, while the 4
  // answers further down give no text.
  Status none = s;
  none.answers = 0;
  none.goals.clear();
  run.check(g, "no goal, no answers", "今日はまだ解いていません。1問だけ、どう？", text(none, 0));
  Status answered = s;
  answered.answers = 4;
  answered.goals.clear();
  run.check(g, "no goal, answered", "nil", text(answered, 0));
  run.check(g, "k=1 no goal", "今、勉強してる？ 1問だけでも開いてみよう。", text(none, 1));
  run.check(g, "k=1 default plan", "勉強計画、今日はあと9問で目安に届きます。", text(s, 1));
  Status planned = s;
  planned.plan = "英検";
  run.check(g, "k=1 plan name", "英検、今日はあと9問で目安に届きます。", text(planned, 1));
  // A cycle of three wordings maps k=5 to 5 mod 3 = 2.
  run.check(g, "k=5 wraps to 2", "あと9問。いまの5分で進めておこう。", text(s, 5));
  Status stale = s;
  stale.day = "2000-01-01";
  stale.goals.clear();
  run.check(g, "stale day", "nil", text(stale, 0));
  run.check(g, "default status", "nil", text(Status{}, 0));
}

void groupHotkey(Run& run) {
  // Joins key and modifiers into one string, so a single comparison covers both.
  auto shown = [](const std::optional<HotkeySpec::Key>& k) {
    return k ? std::to_string(k->key) + ":" + std::to_string(k->mods) : std::string("nil");
  };
  run.check("hotkey", "CmdOrCtrl+Shift+Y", "16:768", shown(HotkeySpec::parse("CmdOrCtrl+Shift+Y")));
  run.check("hotkey", "no modifier", "nil", HotkeySpec::parse("Y") ? "x" : "nil");
  // Cmd is present here, so the refusal comes from the key name and not from a lacking modifier.
  run.check("hotkey", "unknown key", "nil", HotkeySpec::parse("Cmd+Home") ? "x" : "nil");
}

}  // namespace qvn::SelfTest
