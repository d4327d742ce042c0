/*
 * Converts between backup file names, UTC stamps and the label shown to the user. Names are built
 * from a kind's slug and a stamp, and parsing takes them apart again, checking only the stamp's
 * shape. Whether the stamp is a real time is decided later, when it is turned into milliseconds.
 */
#include "core/backup/backup-file.h"

#include <glib.h>

#include <ctime>

#include "base/dates.h"

namespace qvn::Backup {
namespace {

bool digits(std::string_view s) {
  // An empty text passes, so callers fix the length themselves.
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects digits only and checks neither that nor overflow; the callers here pass at most four
// characters already tested by digits().
int numberOf(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

std::string stampString(std::int64_t ms) {
  std::int64_t secs = ms / 1000;
  std::int64_t milli = ms % 1000;
  // Division rounds toward zero, so times before 1970 borrow a second: -1 ms becomes second -1
  // plus 999 ms, giving 19691231T235959999Z.
  if (milli < 0) {
    milli += 1000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(milli));
  return buf;
}

std::optional<std::int64_t> parseStamp(std::string_view stamp) {
  if (stamp.size() < 15) return std::nullopt;
  std::string_view s = stamp.substr(0, 15);
  if (!digits(s.substr(0, 8)) || s[8] != 'T' || !digits(s.substr(9, 6))) return std::nullopt;
  int year = numberOf(s.substr(0, 4)), month = numberOf(s.substr(4, 2)), day = numberOf(s.substr(6, 2));
  int hour = numberOf(s.substr(9, 2)), minute = numberOf(s.substr(11, 2)), sec = numberOf(s.substr(13, 2));
  // timegm() would silently normalize month 13 into the next year, so the ranges must be checked
  // before it is called.
  if (!Dates::validDay(year, month, day)) return std::nullopt;
  if (hour > 23 || minute > 59 || sec > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = sec;
  return static_cast<std::int64_t>(::timegm(&tm)) * 1000;
}

std::optional<NameParts> parseName(std::string_view name) {
  constexpr std::string_view head = "qvn-", tail = ".json";
  // The length test keeps the subtraction below from wrapping.
  if (name.size() < head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return std::nullopt;
  std::string_view core = name.substr(head.size(), name.size() - head.size() - tail.size());
  // Slugs may contain dashes themselves, so the last one separates the stamp:
  // "pre-update-20240102T030405678Z" yields "pre-update".
  auto dash = core.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto kind = kindFromSlug(core.substr(0, dash));
  if (!kind) return std::nullopt;
  std::string_view stamp = core.substr(dash + 1);
  // Month 13 still passes here; such a file is listed, but its date() is empty.
  if (stamp.size() != 19 || stamp[8] != 'T' || stamp[18] != 'Z' || !digits(stamp.substr(0, 8)) ||
      !digits(stamp.substr(9, 9)))
    return std::nullopt;
  return NameParts{*kind, std::string(stamp)};
}

std::string fileName(Kind kind, std::int64_t ms) { return "qvn-" + slug(kind) + "-" + stampString(ms) + ".json"; }

std::optional<std::int64_t> Info::date() const { return parseStamp(stamp); }

std::string Info::label(std::string_view zone) const {
  std::string when = "日時不明";
  if (auto ms = date()) {
    GTimeZone* tz = nullptr;
    if (zone.empty()) {
      tz = g_time_zone_new_local();
    } else {
      tz = g_time_zone_new_identifier(std::string(zone).c_str());
      // The lookup gives null for an unknown identifier, while the conversion below needs a zone.
      if (!tz) tz = g_time_zone_new_utc();
    }
    GDateTime* utc = g_date_time_new_from_unix_utc(*ms / 1000);
    GDateTime* local = utc ? g_date_time_to_timezone(utc, tz) : nullptr;
    if (local) {
      gchar* text = g_date_time_format(local, "%m/%d %H:%M");
      if (text) when = text;
      g_free(text);
      g_date_time_unref(local);
    }
    if (utc) g_date_time_unref(utc);
    g_time_zone_unref(tz);
  }
  // Sizes round up to whole KB: 1 and 1024 bytes show 1KB, 1025 shows 2KB.
  return when + "（" + Backup::label(kind) + "・" + std::to_string((bytes + 1023) / 1024) + "KB）";
}

}  // namespace qvn::Backup
