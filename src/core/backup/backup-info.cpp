/*
 * Derives a listed backup's time from its stamp and formats it with kind and size as one line of
 * text. The time is never stored separately, so an unreadable stamp only changes the wording.
 */
#include "core/backup/backup-info.h"

#include <glib.h>

#include "core/backup/backup-name.h"

namespace qvn::Backup {

std::optional<std::int64_t> Info::date() const { return parseStamp(stamp); }

std::string Info::label(std::string_view zone) const {
  std::string when = "日時不明";
  if (auto ms = date()) {
    GTimeZone* tz = nullptr;
    if (zone.empty()) {
      tz = g_time_zone_new_local();
    } else {
      tz = g_time_zone_new_identifier(std::string(zone).c_str());
      if (!tz) tz = g_time_zone_new_utc();
    }
    GDateTime* utc = g_date_time_new_from_unix_utc(*ms / 1000);
    GDateTime* local = utc ? g_date_time_to_timezone(utc, tz) : nullptr;
    // If a GLib step returns null, the unknown-date text set above stays.
    if (local) {
      gchar* text = g_date_time_format(local, "%m/%d %H:%M");
      if (text) when = text;
      g_free(text);
      g_date_time_unref(local);
    }
    if (utc) g_date_time_unref(utc);
    g_time_zone_unref(tz);
  }
  // Adding 1023 rounds up, so only an empty file shows 0KB.
  return when + "（" + Backup::label(kind) + "・" + std::to_string((bytes + 1023) / 1024) + "KB）";
}

}  // namespace qvn::Backup
