// Calendar days of the proleptic Gregorian calendar, and the wall clock.
#pragma once

#include <cstdint>
#include <string>

namespace qvn::Dates {

bool leapYear(int year);

// Days of the month (1 to 12) in that year; 0 for a month out of range.
int daysInMonth(int year, int month);

// Whether year, month and day name a real day (any year; callers bound it).
bool validDay(int year, int month, int day);

// Today in the local time zone as "YYYY-MM-DD".
std::string localToday();

// Wall-clock milliseconds since 1970; 0 for a clock before 1970.
std::uint64_t nowMs();

}  // namespace qvn::Dates
