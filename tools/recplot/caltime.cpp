// CF times as dates (see caltime.h).
#include "caltime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace recplot {

namespace {

// Entry m - 1 is the number of days before month m, and the last entry is the length of the year:
// March starts after kCum[2] = 59 days.
constexpr int kCum[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int kCumLeap[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// C++ division truncates toward zero, which would put times before year 0 or day 0 in the wrong
// year. Here -1 / 4 gives -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Julian day numbers of the proleptic Gregorian and Julian calendars.
std::int64_t jdn_gregorian(std::int64_t y, std::int64_t m, std::int64_t d) {
  // The year is taken to start in March, so a leap day falls at its end: `mm` is 0 for March and
  // 11 for February, and January and February belong to the year before.
  const std::int64_t a = floor_div(14 - m, 12), yy = y + 4800 - a, mm = m + 12 * a - 3;
  // (153 * mm + 2) / 5 is the number of days before the month, counted from March: 31 for April,
  // 61 for May. 2000-01-01 has yy = 6799 and mm = 10 and comes to 2451545.
  return d + floor_div(153 * mm + 2, 5) + 365 * yy + floor_div(yy, 4) - floor_div(yy, 100) +
         floor_div(yy, 400) - 32045;
}
std::int64_t jdn_julian(std::int64_t y, std::int64_t m, std::int64_t d) {
  const std::int64_t a = floor_div(14 - m, 12), yy = y + 4800 - a, mm = m + 12 * a - 3;
  // No century terms, since every fourth year is a leap year here. The constant differs so that
  // both functions number the same real days: Julian 1582-10-04 is 2299160, the day before
  // `kGregorianStart`.
  return d + floor_div(153 * mm + 2, 5) + 365 * yy + floor_div(yy, 4) - 32083;
}
// Undoes the two functions above: whole centuries first (Gregorian only), then years within them,
// then the month counted from March.
void from_jdn(std::int64_t j, bool gregorian, std::int64_t& y, std::int64_t& m, std::int64_t& d) {
  std::int64_t b = 0, c = 0;
  if (gregorian) {
    const std::int64_t a = j + 32044;
    b = floor_div(4 * a + 3, 146097);
    c = a - floor_div(146097 * b, 4);
  } else {
    c = j + 32082;
  }
  const std::int64_t dd = floor_div(4 * c + 3, 1461), e = c - floor_div(1461 * dd, 4);
  const std::int64_t mm = floor_div(5 * e + 2, 153);
  d = e - floor_div(153 * mm + 2, 5) + 1;
  // `mm` of 10 and 11 are January and February, so mm / 10 is 1 for them and moves the year on by
  // one.
  m = mm + 3 - 12 * floor_div(mm, 10);
  y = (gregorian ? 100 * b : 0) + dd - 4800 + floor_div(mm, 10);
}

constexpr std::int64_t kGregorianStart = 2299161;  // 1582-10-15

// The numbers start from different days in different calendars, so they may be compared or added
// to only within one calendar, and `date_of` must be given the same one. The tables need m from 1
// to 12.
std::int64_t day_number(Calendar c, std::int64_t y, std::int64_t m, std::int64_t d) {
  switch (c) {
    case Calendar::standard: {
      const bool greg = y > 1582 || (y == 1582 && (m > 10 || (m == 10 && d >= 15)));
      return greg ? jdn_gregorian(y, m, d) : jdn_julian(y, m, d);
    }
    case Calendar::proleptic_gregorian:
      return jdn_gregorian(y, m, d);
    case Calendar::julian:
      return jdn_julian(y, m, d);
    case Calendar::noleap:
      return 365 * y + kCum[m - 1] + d - 1;
    case Calendar::all_leap:
      return 366 * y + kCumLeap[m - 1] + d - 1;
    case Calendar::day360:
      return 360 * y + 30 * (m - 1) + d - 1;
  }
  return 0;
}

void date_of(Calendar c, std::int64_t n, std::int64_t& y, std::int64_t& m, std::int64_t& d) {
  auto by_table = [&](const int* cum, std::int64_t len) {
    // Flooring keeps `r` from 0 to len - 1 for negative days too. Day 59 without leap years passes
    // 31 and 59, stops at m = 3, and gives March 1.
    y = floor_div(n, len);
    const std::int64_t r = n - y * len;
    m = 1;
    while (m < 12 && cum[m] <= r) ++m;
    d = r - cum[m - 1] + 1;
  };
  switch (c) {
    case Calendar::standard:
      from_jdn(n, n >= kGregorianStart, y, m, d);
      return;
    case Calendar::proleptic_gregorian:
      from_jdn(n, true, y, m, d);
      return;
    case Calendar::julian:
      from_jdn(n, false, y, m, d);
      return;
    case Calendar::noleap:
      by_table(kCum, 365);
      return;
    case Calendar::all_leap:
      by_table(kCumLeap, 366);
      return;
    case Calendar::day360:
      y = floor_div(n, 360);
      m = (n - 360 * y) / 30 + 1;
      d = n - 360 * y - 30 * (m - 1) + 1;
      return;
  }
}

}  // namespace

// `c` is left as it was when the name is unknown.
bool parse_calendar(std::string_view name, Calendar& c) {
  if (name.empty() || name == "standard" || name == "gregorian") {
    c = Calendar::standard;
  } else if (name == "proleptic_gregorian") {
    c = Calendar::proleptic_gregorian;
  } else if (name == "julian") {
    c = Calendar::julian;
  } else if (name == "noleap" || name == "365_day") {
    c = Calendar::noleap;
  } else if (name == "all_leap" || name == "366_day") {
    c = Calendar::all_leap;
  } else if (name == "360_day") {
    c = Calendar::day360;
  } else {
    return false;
  }
  return true;
}

// `t.unit` is set before the date is read, the other fields only on success, so `t` is not to be
// used when a reason comes back.
std::string parse_time_units(std::string_view units, Calendar c, TimeAxis& t) {
  const auto since = units.find(" since ");
  if (since == std::string_view::npos) return "not \"UNIT since DATE\"";
  const std::string_view unit = units.substr(0, since);
  if (unit == "seconds" || unit == "second" || unit == "secs" || unit == "sec" || unit == "s") {
    t.unit = 1;
  } else if (unit == "minutes" || unit == "minute" || unit == "mins" || unit == "min") {
    t.unit = 60;
  } else if (unit == "hours" || unit == "hour" || unit == "hrs" || unit == "hr" || unit == "h") {
    t.unit = 3600;
  } else if (unit == "days" || unit == "day" || unit == "d") {
    t.unit = 86400;
  } else {
    return "unit \"" + std::string(unit) + "\" is not seconds, minutes, hours or days";
  }
  // Copied because sscanf and strtod need a terminated string, which a view does not promise. 7 is
  // the length of " since ".
  std::string date(units.substr(since + 7));
  long long y = 0;
  int m = 0, d = 0, hh = 0, mi = 0, n = 0;
  double ss = 0;
  // %n stores how far the scan got and is not counted in the result, hence 3.
  if (std::sscanf(date.c_str(), "%lld-%d-%d%n", &y, &m, &d, &n) != 3 || m < 1 || m > 12 || d < 1 ||
      d > 31 || (c == Calendar::day360 && d > 30)) {
    return "no date YYYY-MM-DD after \"since\"";
  }
  std::string rest = date.substr(static_cast<std::size_t>(n));
  if (!rest.empty() && (rest[0] == ' ' || rest[0] == 'T')) {
    int k = 0;
    // `k` counts from after the separator, so 1 + k drops both. Without a time, `rest` stays whole
    // and is judged below, which lets "1979-01-01 UTC" through.
    if (std::sscanf(rest.c_str() + 1, "%d:%d%n", &hh, &mi, &k) == 2) {
      rest = rest.substr(static_cast<std::size_t>(1 + k));
      if (!rest.empty() && rest[0] == ':') {
        char* end = nullptr;
        ss = std::strtod(rest.c_str() + 1, &end);
        rest = end;
      }
    }
  }
  while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  // Only marks of a zero offset are accepted, because no shift is applied to the time: "+01:00" is
  // refused.
  if (!(rest.empty() || rest == "Z" || rest == "UTC" || rest == "+00:00" || rest == "00:00")) {
    return "a date or time that cannot be read: \"" + date + "\"";
  }
  t.calendar = c;
  t.day0 = day_number(c, y, m, d);
  t.second0 = hh * 3600.0 + mi * 60.0 + ss;
  return "";
}

std::string date_text(const TimeAxis& t, double value) {
  // Rounded before the split into days, so that 23:59:59.7 carries into the next day instead of
  // showing 60 seconds. 30 hours since 1979-01-01 is 108000 s: one day and 21600 s, "1979-01-02
  // 06:00".
  const double s = std::round(t.second0 + value * t.unit);
  // Flooring keeps the time of day from going negative: one hour before the reference midnight is
  // day -1 at 23:00.
  const double days = std::floor(s / 86400);
  // Must come before the cast below, which is undefined for NaN, infinity or values beyond 64
  // bits.
  if (!std::isfinite(days) || std::fabs(days) > 1e12) return "time " + std::to_string(value);
  std::int64_t y = 0, m = 0, d = 0;
  date_of(t.calendar, t.day0 + static_cast<std::int64_t>(days), y, m, d);
  const auto in_day = static_cast<std::int64_t>(s - days * 86400);
  char b[64];
  std::snprintf(b, sizeof b, "%04lld-%02lld-%02lld %02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d),
                static_cast<long long>(in_day / 3600), static_cast<long long>(in_day / 60 % 60));
  std::string r = b;
  if (in_day % 60 != 0) {
    std::snprintf(b, sizeof b, ":%02lld", static_cast<long long>(in_day % 60));
    r += b;
  }
  return r;
}

}  // namespace recplot
