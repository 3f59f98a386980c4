// CF times as dates, for recplot's titles: "UNIT since DATE" (seconds,
// minutes, hours or days since a date and time) in the CF calendars.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recplot {

enum class Calendar { standard, proleptic_gregorian, julian, noleap, all_leap, day360 };

struct TimeAxis {
  double unit = 1;        // seconds a unit
  std::int64_t day0 = 0;  // the reference date's day number in the calendar
  double second0 = 0;     // its time of day, seconds
  Calendar calendar = Calendar::standard;
};

// The calendar named `name` (standard, gregorian, proleptic_gregorian,
// julian, noleap, 365_day, all_leap, 366_day, 360_day; "" is standard).
bool parse_calendar(std::string_view name, Calendar& c);

// "hours since 1979-01-01 00:00:00" (the time optional, "T" or a blank
// before it; a trailing "Z" or "UTC" allowed) in calendar `c`. Returns ""
// or why the units cannot be read.
std::string parse_time_units(std::string_view units, Calendar c, TimeAxis& t);

// The date of time `value` in the axis' units: "1979-01-02 06:00", with
// ":SS" where the seconds are not 0 (to the nearest second).
std::string date_text(const TimeAxis& t, double value);

}  // namespace recplot
