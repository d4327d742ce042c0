/*
 * Turns page-supplied JSON into study reminder requests and decides what a click on a notice leads
 * to. reminderRequests reads each item's members through integer and body, and a single bad or
 * repeated item discards the whole batch, so a caller never gets part of a schedule. Each request
 * it builds carries a kind, and it is that kind which tapAction later reads to choose between the
 * page hook and going home. Nothing here keeps state.
 */
#include "core/presence/study-notice.h"

#include <cmath>
#include <set>
#include <nlohmann/json.hpp>

#include "base/chars.h"
#include "base/ids.h"
#include "base/text.h"

namespace qvn {
using nlohmann::json;

namespace StudyNotice {

bool pageHandles(std::string_view kind) { return kind == studyKind; }

std::optional<int> integer(const json* value, int lo, int hi) {
  if (value == nullptr || !value->is_number() || value->is_boolean()) return std::nullopt;
  double d = value->get<double>();
  if (value->is_number_integer()) {
    // Integers are compared in their own type, because a double would round values beyond 2^53.
    // The unsigned branch tests the signs of hi and lo before casting them, since a negative bound
    // would wrap to a huge number.
    if (value->is_number_unsigned()) {
      auto u = value->get<std::uint64_t>();
      if (hi < 0 || u > static_cast<std::uint64_t>(hi) || (lo > 0 && u < static_cast<std::uint64_t>(lo)))
        return std::nullopt;
      return static_cast<int>(u);
    }
    auto n = value->get<std::int64_t>();
    if (n < lo || n > hi) return std::nullopt;
    return static_cast<int>(n);
  }
  // Reached only by floats: 7.0 passes as weekday 7 and 7.5 is refused. The range test must
  // precede the cast, as converting an out-of-range double to int is undefined.
  if (!std::isfinite(d) || std::trunc(d) != d || d < lo || d > hi) return std::nullopt;
  return static_cast<int>(d);
}

std::optional<std::string> body(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (Text::trim(text).empty() || Text::charCount(text) > maxBodyChars) return std::nullopt;
  return text;
}

std::optional<std::vector<NoticeRequest>> reminderRequests(const json* items) {
  if (items == nullptr || !items->is_array()) return std::nullopt;
  for (const auto& e : *items)
    if (!e.is_object()) return std::nullopt;
  // Three slots times seven weekdays give exactly 21 distinct identifiers, so a longer list must
  // contain a repeat.
  if (items->size() > maxItems) return std::nullopt;
  std::vector<NoticeRequest> out;
  std::set<std::string> seen;
  for (const auto& e : *items) {
    auto member = [&](const char* k) -> const json* {
      auto it = e.find(k);
      return it == e.end() ? nullptr : &*it;
    };
    auto slot = integer(member("slot"), 0, 2);
    auto weekday = integer(member("weekday"), 1, 7);
    auto hour = integer(member("hour"), 0, 23);
    auto minute = integer(member("minute"), 0, 59);
    auto text = body(member("body"));
    if (!slot || !weekday || !hour || !minute || !text) return std::nullopt;
    std::string id = reminderPrefix + std::to_string(*slot) + "." + std::to_string(*weekday);
    // Slot 1 on weekday 3 gives "qvn.study.remind.1.3". The time is not part of it, so two times
    // for one slot and day collide here; WeeklySchedule::add would otherwise let the later one
    // replace the earlier.
    if (!seen.insert(id).second) return std::nullopt;
    NoticeRequest r;
    r.identifier = id;
    r.title = title;
    r.body = *text;
    r.userInfo[kindKey] = studyKind;
    CalendarTrigger t;
    t.match.hour = *hour;
    t.match.minute = *minute;
    t.match.weekday = *weekday;
    t.repeats = true;
    r.trigger = t;
    out.push_back(std::move(r));
  }
  return out;
}

bool isReminderID(std::string_view identifier) { return identifier.starts_with(reminderPrefix); }

std::vector<std::string> reminderIDs(const std::vector<NoticeRequest>& requests) {
  std::vector<std::string> ids;
  for (const auto& r : requests)
    if (isReminderID(r.identifier)) ids.push_back(r.identifier);
  return ids;
}

NoticeRequest immediate(std::string text) {
  NoticeRequest r;
  r.identifier = Ids::uuidUpper();
  r.title = title;
  r.body = std::move(text);
  return r;
}

Tap tapAction(const std::optional<std::string>& kind, bool onSite, const std::optional<std::string>& path) {
  if (!kind || !pageHandles(*kind)) return Tap::showOnly;
  // An empty path counts as the front page, but an absent one does not and leads to goHome, as
  // "/quiz" does.
  if (onSite && path && (path->empty() || *path == "/" || *path == "/index.html")) return Tap::pageHook;
  return Tap::goHome;
}

std::string tapScript(std::string_view kind) {
  // Only kinds of our own fixed set reach here, so the quoting cannot be broken.
  return "window.QvnNotify?.noticeTap('" + std::string(kind) + "')";
}

}  // namespace StudyNotice
}  // namespace qvn
