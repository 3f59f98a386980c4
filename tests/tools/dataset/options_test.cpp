// The options as both callers take them (dataset::Choices): which values
// are taken and into what, the words of each refusal, a number taken as
// text and as a number alike, and the checks of options together.
#include "options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using dataset::Choice;
using dataset::Choices;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each row gets a fresh Choices, so no row sees what an earlier one took, and comparing with a
// default Options shows that a refusal stored nothing.
TEST(Choices, ValuesTakenOrRefusedInTheirWords) {
  struct Case {
    Choice choice;
    const char* text;
    bool refused;
    const char* words;  // refusal or note
  };
  // A row ends in one of three ways: taken in silence, taken with a note (the "sigma" row has
  // words though refused is false), or refused with the list or form that is accepted. Empty text
  // has no common rule: lev_units takes it, lat and steps_from refuse it. Matching is
  // case-sensitive where "Down" and "Gregorian" are refused.
  const Case cases[] = {
      {Choice::lat, "regular-poles-ns", false, ""},
      {Choice::lat, "north", true,
       "gauss, gauss-ns, regular, regular-ns, regular-poles, regular-poles-ns or index"},
      {Choice::lat, "", true,
       "gauss, gauss-ns, regular, regular-ns, regular-poles, regular-poles-ns or index"},
      {Choice::lev_units, "hpa", false, ""},
      {Choice::lev_units, "", false, ""},
      {Choice::lev_units, "sigma", false,
       "not a pressure unit; lev is a level in sigma, not air_pressure"},
      {Choice::lev_positive, "down", false, ""},
      {Choice::lev_positive, "Down", true, "up or down"},
      {Choice::steps_from, "", true, "an empty file name"},
      {Choice::time_units, "days since 1-1-1", false, ""},
      {Choice::time_units, "days", true, "UNITS since DATE (\"hours since 1979-01-01 00:00:00\")"},
      {Choice::time_units, "days  since", true,
       "UNITS since DATE (\"hours since 1979-01-01 00:00:00\")"},
      {Choice::step_length, "1e3", false, ""},
      {Choice::step_length, "0", true, "a number above 0 (time units per step)"},
      {Choice::step_length, "-6", true, "a number above 0 (time units per step)"},
      {Choice::step_length, "inf", true, "a number above 0 (time units per step)"},
      {Choice::step_length, "6h", true, "a number above 0 (time units per step)"},
      {Choice::time_start, "-0.5", false, ""},
      {Choice::time_start, "nan", true, "a number"},
      {Choice::calendar, "360_day", false, ""},
      {Choice::calendar, "Gregorian", true,
       "standard, gregorian, proleptic_gregorian, noleap, 365_day, all_leap, 366_day, 360_day, "
       "julian or none"},
      {Choice::deflate, "9", false, ""},
      {Choice::deflate, "10", true, "a level from 0 (none) to 9"},
      {Choice::format, "nc4c", false, ""},
      {Choice::format, "nc3", true, "nc4 or nc4c"},
  };
  for (const Case& c : cases) {
    Choices k;
    const dataset::Said s = k.take(c.choice, c.text);
    EXPECT_EQ(s.refused, c.refused) << c.text;
    EXPECT_EQ(s.words, c.words) << c.text;
    // A refused value leaves the choice as it was, ungiven.
    if (c.refused) {
      // The file name of steps_from is held in Choices beside options, not inside it, so for that
      // row it is given() that shows the refusal left no trace.
      EXPECT_EQ(k.options, dataset::Options()) << c.text;
      EXPECT_FALSE(k.given(c.choice)) << c.text;
    }
  }
}

// All five values go into one Choices, so this also checks that a later take() leaves the earlier
// ones in place. Some are stored in another form than they were given: "mb" becomes "mbar", "+6.5"
// the number 6.5 and "nc4c" the flag classic.
TEST(Choices, WhatTheValuesSet) {
  Choices k;
  EXPECT_FALSE(k.take(Choice::lat, "index").refused);
  EXPECT_FALSE(k.take(Choice::lev_units, "mb").refused);
  EXPECT_FALSE(k.take(Choice::step_length, "+6.5").refused);
  EXPECT_FALSE(k.take(Choice::format, "nc4c").refused);
  EXPECT_FALSE(k.take(Choice::steps_from, "run.four").refused);
  EXPECT_EQ(k.options.lat, recgrid::Lat::index);
  EXPECT_EQ(k.options.lev_units, "mbar");  // UDUNITS' spelling
  // Exact comparison is right here, since 6.5 has an exact binary form.
  EXPECT_EQ(k.options.step_length, 6.5);
  EXPECT_TRUE(k.options.classic);
  EXPECT_EQ(k.steps_from, "run.four");
}

// A number given as a number (Python) is taken or refused as its text
// (rec2nc's command line) is.
TEST(Choices, NumbersAsNumbersAsTheirText) {
  struct Case {
    Choice choice;
    double value;
    const char* text;
  };
  // These are the values where a number and its text could part ways. -0.0 compares equal to 0, so
  // it is not above 0 either, and NaN makes both x > 0 and x <= 0 false, so the result depends on
  // how a range check is phrased.
  const Case cases[] = {
      {Choice::step_length, 6, "6"},      {Choice::step_length, 0, "0"},
      {Choice::step_length, -0.0, "-0"},  {Choice::step_length, kInf, "inf"},
      {Choice::step_length, kNaN, "nan"}, {Choice::time_start, -1e300, "-1e300"},
      {Choice::time_start, kInf, "inf"},  {Choice::time_start, kNaN, "nan"},
  };
  for (const Case& c : cases) {
    Choices as_number, as_text;
    const dataset::Said n = as_number.take(c.choice, c.value);
    const dataset::Said t = as_text.take(c.choice, c.text);
    // Only agreement between the two overloads is checked, not which way a value goes; the
    // expected refusals of text are in the first test's table.
    EXPECT_EQ(n.refused, t.refused) << c.text;
    EXPECT_EQ(n.words, t.words) << c.text;
    EXPECT_EQ(as_number.options, as_text.options) << c.text;
  }
}

TEST(Choices, AttributeNames) {
  for (const char* name : {"standard_name", "_x", "A1"}) {
    Choices k;
    EXPECT_FALSE(k.take_attribute("TEMP", name, "v").refused) << name;
    // ASSERT rather than EXPECT, because the next line reads element 0 and must not run on an
    // empty list.
    ASSERT_EQ(k.options.field_attributes.size(), 1U);
    EXPECT_EQ(k.options.field_attributes[0], (dataset::FieldAttribute{"TEMP", name, "v"}));
  }
  // Not netCDF names (ASCII letters, digits and _ only), or the fill, which
  // the plan owns.
  for (const char* name : {"_FillValue", "1x", "", "n\xc3\xa9", "a b", "a-b"}) {
    Choices k;
    const dataset::Said s = k.take_attribute("TEMP", name, "v");
    EXPECT_TRUE(s.refused) << name;
    // A search, not an equality: this pins the reason and leaves open the text around it.
    EXPECT_NE(s.words.find("is no attribute name that can be given (letters, digits and _, "
                           "not _FillValue)"),
              std::string::npos)
        << s.words;
    EXPECT_TRUE(k.options.field_attributes.empty());
  }
}

TEST(Choices, TogetherNamedInTheCallersTerms) {
  // check() gets this function to name the choices in its messages, so the wording follows the
  // caller. The expected texts are built with the same function and so hold whatever numbers the
  // enumerators have.
  const auto name = [](Choice c) {
    std::string n = "option ";
    n += std::to_string(static_cast<int>(c));
    return n;
  };
  const std::string time_units = name(Choice::time_units), step = name(Choice::step_length);
  struct Case {
    std::vector<Choice> given;  // each with a value it takes
    std::string said;
  };
  // The order of the checks shows in the row with step_length and calendar: time_units is missing,
  // which breaks both the pair rule and the calendar's need, and the pair is what gets reported.
  // An empty text means the options agree.
  const std::vector<Case> cases = {
      {{}, ""},
      {{Choice::time_units, Choice::step_length, Choice::calendar}, ""},
      {{Choice::time_units}, time_units + " and " + step + " go together"},
      {{Choice::step_length}, time_units + " and " + step + " go together"},
      {{Choice::step_length, Choice::calendar}, time_units + " and " + step + " go together"},
      {{Choice::calendar}, name(Choice::calendar) + " needs " + time_units + " and " + step},
      {{Choice::float32, Choice::force_double},
       name(Choice::float32) + " and " + name(Choice::force_double) + " exclude each other"},
      {{Choice::float32, Choice::one_variable}, ""},
  };
  for (const Case& c : cases) {
    Choices k;
    // The choices differ in how they are given: text, a number, or a bare flag without a value. A
    // choice newly used in the table needs a branch here too, or it is skipped and check() runs as
    // if it had not been given.
    for (Choice g : c.given) {
      if (g == Choice::time_units) (void)k.take(g, "hours since 2000-01-01");
      if (g == Choice::step_length) (void)k.take(g, 6.0);
      if (g == Choice::calendar) (void)k.take(g, "noleap");
      if (g == Choice::float32 || g == Choice::force_double || g == Choice::one_variable) {
        k.take(g);
      }
    }
    EXPECT_EQ(k.check(name), c.said);
  }
}

}  // namespace
