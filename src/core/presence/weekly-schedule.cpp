#include "core/presence/weekly-schedule.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/file-replace.h"
#include "base/files.h"

namespace qvn {
namespace {

using nlohmann::json;

constexpr std::uint64_t kDayMs = 24ULL * 3600 * 1000;
constexpr int kSearchDays = 4 * 366 + 2;

struct TzRef {
  GTimeZone* tz;
  explicit TzRef(GTimeZone* given) : tz(given ? g_time_zone_ref(given) : g_time_zone_new_local()) {}
  ~TzRef() { g_time_zone_unref(tz); }
  TzRef(const TzRef&) = delete;
  TzRef& operator=(const TzRef&) = delete;
};

std::int64_t toMs(GDateTime* dt) { return g_date_time_to_unix(dt) * 1000 + g_date_time_get_microsecond(dt) / 1000; }

bool dateMatches(const DateMatch& m, GDateTime* day) {
  if (m.year && *m.year != g_date_time_get_year(day)) return false;
  if (m.month && *m.month != g_date_time_get_month(day)) return false;
  if (m.day && *m.day != g_date_time_get_day_of_month(day)) return false;
  // GLib counts Monday = 1 ... Sunday = 7; the triggers count Sunday = 1.
  if (m.weekday && *m.weekday != g_date_time_get_day_of_week(day) % 7 + 1) return false;
  return true;
}

// The instant of the match's wall time on the local date of `day`, or
// nothing when that wall time does not belong to this date (a skipped hour
// whose replacement lands on the next day, which cannot happen for real
// zones, or out-of-range fields).
std::optional<std::int64_t> onDate(const DateMatch& m, GDateTime* day, GTimeZone* tz) {
  int y = g_date_time_get_year(day), mo = g_date_time_get_month(day), d = g_date_time_get_day_of_month(day);
  // GLib moves a wall time inside a spring-forward gap to the first valid
  // time after it, and picks standard time for one that occurs twice.
  GDateTime* at = g_date_time_new(tz, y, mo, d, *m.hour, *m.minute, m.second.value_or(0));
  if (!at) return std::nullopt;
  std::int64_t ms = toMs(at);
  g_date_time_unref(at);
  return ms;
}

bool usable(const DateMatch& m) {
  return m.hour && m.minute && *m.hour >= 0 && *m.hour <= 23 && *m.minute >= 0 && *m.minute <= 59 &&
         (!m.second || (*m.second >= 0 && *m.second <= 59)) && (!m.weekday || (*m.weekday >= 1 && *m.weekday <= 7));
}

// The list of pending entries of the file's text; none when the text is not a
// record of ours.
const json* pendingList(const json& doc) {
  if (doc.is_discarded() || !doc.is_object()) return nullptr;
  auto list = doc.find("pending");
  return list != doc.end() && list->is_array() ? &*list : nullptr;
}

}  // namespace

std::optional<std::uint64_t> WeeklySchedule::nextFire(const DateMatch& match, std::uint64_t afterMs, GTimeZone* given) {
  if (!usable(match)) return std::nullopt;
  TzRef zone(given);
  // Start a day early: the local date of `after` may already be past the
  // wall time, and a zone far west may put the instant on the day before.
  GDateTime* base = g_date_time_new_from_unix_utc(static_cast<gint64>((afterMs / 1000)));
  if (!base) return std::nullopt;
  GDateTime* local = g_date_time_to_timezone(base, zone.tz);
  g_date_time_unref(base);
  if (!local) return std::nullopt;
  std::optional<std::uint64_t> found;
  for (int i = -1; i <= kSearchDays && !found; ++i) {
    GDateTime* day = g_date_time_add_days(local, i);
    if (!day) break;
    if (dateMatches(match, day)) {
      auto ms = onDate(match, day, zone.tz);
      if (ms && *ms > static_cast<std::int64_t>(afterMs)) found = static_cast<std::uint64_t>(*ms);
    }
    g_date_time_unref(day);
  }
  g_date_time_unref(local);
  return found;
}

std::optional<std::uint64_t> WeeklySchedule::lastFire(const DateMatch& match, std::uint64_t afterMs,
                                                      std::uint64_t nowMs, GTimeZone* tz) {
  // Only the last week matters: anything older is past the grace anyway.
  std::uint64_t from = afterMs;
  if (nowMs > 8 * kDayMs && from < nowMs - 8 * kDayMs) from = nowMs - 8 * kDayMs;
  std::optional<std::uint64_t> last;
  for (auto t = nextFire(match, from, tz); t && *t <= nowMs; t = nextFire(match, *t, tz)) last = t;
  return last;
}

WeeklySchedule::WeeklySchedule(std::filesystem::path file) : file_(std::move(file)) {}

void WeeklySchedule::load() {
  entries_.clear();
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  json doc = json::parse(Files::readAll(file_).value_or(""), nullptr, false);
  const json* list = pendingList(doc);
  if (list == nullptr) {
    std::cerr << "[qvn] 予約した通知の記録を読めませんでした。予約はありません" << std::endl;
    return;
  }
  for (const auto& e : *list) {
    auto since = e.is_object() ? e.find("since") : e.end();
    auto req = e.is_object() ? e.find("request") : e.end();
    if (since == e.end() || !since->is_number_unsigned() || req == e.end()) continue;
    auto r = NoticeRequest::fromJson(*req);
    if (!r || !r->trigger) continue;
    entries_.push_back({*r, since->get<std::uint64_t>()});
  }
}

bool WeeklySchedule::save() const {
  json list = json::array();
  for (const auto& e : entries_) list.push_back({{"request", e.request.toJson()}, {"since", e.sinceMs}});
  json doc = {{"pending", list}};
  // A damaged record is kept rather than replaced by what was left of it.
  if (!Files::clearToReplace(
          file_, [](std::string_view text) { return pendingList(json::parse(text, nullptr, false)) != nullptr; }))
    return false;
  return Files::writePrivate(file_, doc.dump(1, ' ', false, json::error_handler_t::replace));
}

std::vector<NoticeRequest> WeeklySchedule::pending() const {
  std::vector<NoticeRequest> out;
  for (const auto& e : entries_) out.push_back(e.request);
  return out;
}

bool WeeklySchedule::add(const NoticeRequest& request, std::uint64_t nowMs) {
  if (!request.trigger || !usable(request.trigger->match)) return false;
  auto before = entries_;
  bool replaced = false;
  for (auto& e : entries_)
    if (e.request.identifier == request.identifier) {
      e = {request, nowMs};
      replaced = true;
    }
  if (!replaced) entries_.push_back({request, nowMs});
  if (save()) return true;
  entries_ = std::move(before);
  return false;
}

bool WeeklySchedule::remove(const std::vector<std::string>& identifiers) {
  auto before = entries_;
  std::erase_if(entries_, [&](const Entry& e) {
    for (const auto& id : identifiers)
      if (e.request.identifier == id) return true;
    return false;
  });
  if (entries_.size() == before.size()) return true;
  if (save()) return true;
  entries_ = std::move(before);
  return false;
}

std::vector<NoticeRequest> WeeklySchedule::take(std::uint64_t nowMs, GTimeZone* tz) {
  std::vector<NoticeRequest> due;
  bool changed = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto last = lastFire(it->request.trigger->match, it->sinceMs, nowMs, tz);
    if (!last) {
      ++it;
      continue;
    }
    if (nowMs - *last <= graceMs) due.push_back(it->request);
    changed = true;
    if (it->request.trigger->repeats) {
      it->sinceMs = nowMs;
      ++it;
    } else {
      it = entries_.erase(it);
    }
  }
  if (changed && !save()) std::cerr << "[qvn] 予約した通知の記録を保存できませんでした" << std::endl;
  return due;
}

}  // namespace qvn
