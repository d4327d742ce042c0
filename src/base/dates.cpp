/*
 * Answers calendar questions by arithmetic alone and reads the wall clock, as a local date through
 * GLib and as a millisecond count through std::chrono.
 */
#include "base/dates.h"

#include <glib.h>

#include <chrono>
#include <cstdio>

namespace qvn::Dates {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// A month out of range has 0 days, so no day passes and the month needs no test of its own.
bool validDay(int year, int month, int day) { return day >= 1 && day <= daysInMonth(year, month); }

std::string localToday() {
  // GLib's zone database: libstdc++ 12 has none of its own.
  GDateTime* now = g_date_time_new_now_local();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", g_date_time_get_year(now), g_date_time_get_month(now),
                g_date_time_get_day_of_month(now));
  g_date_time_unref(now);
  return buf;
}

std::uint64_t nowMs() {
  using namespace std::chrono;
  double s = duration<double>(system_clock::now().time_since_epoch()).count();
  // Converting a negative double to an unsigned integer is undefined, so a clock before 1970 has
  // to stop here.
  if (!(s > 0)) return 0;
  return static_cast<std::uint64_t>(s * 1000.0);
}

}  // namespace qvn::Dates
