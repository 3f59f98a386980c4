// recplot's page layout and its check that a picture file is whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "caltime.h"
#include "layout.h"
#include "picture.h"
#include "scale.h"

namespace recplot {
namespace {

// A row gives the span, the most steps allowed and the step wanted: the smallest of 1, 2 or 5
// times a power of ten that needs no more steps than that. A span of 11 in 10 steps needs at least
// 1.1 a step, so 2; a span of 7 in one step passes 5 and takes 10.
TEST(RoundSteps, OneTwoOrFiveTimesAPowerOfTen) {
  struct Case {
    double span;
    int most;
    double step;
  } cases[] = {{10, 10, 1},  {9.5, 10, 1},      {11, 10, 2},        {1.25, 10, 0.2},
               {80, 10, 10}, {0.003, 4, 0.001}, {2e200, 10, 2e199}, {7, 1, 10}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(round_step(c.span, c.most), c.step) << c.span << " in " << c.most;
  }
}

// The step sets the decimals: at 0.1 one digit is kept, so 0.30000000000000004 reads "0.3". A
// value that rounds to zero loses its sign, so -0.0 reads "0.0".
TEST(TickText, NoMoreDigitsThanTheStepNeeds) {
  struct Case {
    double value, step;
    const char* text;
  } cases[] = {{0.30000000000000004, 0.1, "0.3"},
               {-0.0, 0.5, "0.0"},
               {1000, 100, "1000"},
               {-1.5, 0.5, "-1.5"},
               {2e200, 1e200, "2e+200"},
               {2.5e-7, 5e-8, "2.5e-07"},
               {1e-12 * 0.1, 0.5, "0.0"}};
  for (const Case& c : cases) EXPECT_EQ(tick_text(c.value, c.step), c.text) << c.value;
}

TEST(Ticks, LogarithmicAndIndexAxes) {
  Axis a{2, 3, {}, {}};  // 100 to 1000 hPa
  // The axis holds powers of ten, 2 to 3, while the labels are the values themselves at 1, 2 and 5
  // times each power.
  log_ticks(a, 400, 20);
  EXPECT_EQ(a.labels, (std::vector<std::string>{"100", "200", "500", "1000"}));
  Axis b{0, 16, {}, {}};
  std::vector<std::int64_t> levels;
  for (int l = 17; l >= 1; --l) levels.push_back(l * 100);
  // Labels are looked up by index: 0, 5, 10 and 15 hold 1700, 1200, 700 and 200. Every 2nd level
  // would put labels about 12 px apart, too close for 20.
  index_ticks(b, levels, 100, 20);  // 6 px a level: every 5th
  EXPECT_EQ(b.labels, (std::vector<std::string>{"1700", "1200", "700", "200"}));
  Axis c{-88.6, 88.6, {}, {}};
  degree_ticks(c, 250, 40);  // 15 degrees apart would take 440 px
  EXPECT_EQ(c.labels, (std::vector<std::string>{"-60", "-30", "0", "30", "60"}));
}

// Every text of every panel inside the panel's share of the page, apart
// from every other, crossed by no line and clear of the data box and the
// colour bar; at 1 to 64 panels on pages from the smallest to the largest.
TEST(Layout, NothingOverlapsAtAnyCountAndSize) {
  std::vector<std::int64_t> levels;
  for (int l = 17; l >= 1; --l) levels.push_back(l * 100);
  const double sides[] = {100, 180, 240, 400, 700, 1200, 2400, 4800, 9600, 20000};
  int pages = 0, refused = 0;
  for (int n = 1; n <= kMaxPanels; n += n < 20 ? 1 : 7) {
    std::vector<std::pair<double, double>> sizes;
    // A page of 0 by 0 gives a grid from which the page's own size follows, at kPanelW by kPanelH
    // a panel; that size is tried before the fixed sides.
    const Grid d = choose_grid(n, 0, 0);
    sizes.emplace_back(d.cols * kPanelW, d.rows * kPanelH);
    for (double w : sides) {
      for (double h : sides) sizes.emplace_back(w, h);
    }
    for (auto [w, h] : sizes) {
      const Grid g = choose_grid(n, w, h);
      ASSERT_GE(g.cols * g.rows, n);
      // One row fewer would not hold n panels, so no row is left empty: 5 panels in 3 columns take
      // 2 rows, as 1 * 3 is below 5.
      ASSERT_LT((g.rows - 1) * g.cols, n);
      // Smaller panels may be refused; from 360 by 270 upwards a refusal is a failure.
      const bool roomy = w / g.cols >= 360 && h / g.rows >= 270;
      for (int i = 0; i < n; ++i) {
        Axis x{-88.6, 88.6, {}, {}}, y{0, 16, {}, {}}, bar{-1.5e-5, 3.5e-5, {}, {}};
        const PanelText t{"TEMP  level 1000  set 12  2|c|", "latitude (°N)", "level (hPa)",
                          "TEMP 2|c| (K)"};
        AxisSpec xs{&x}, ys{&y}, bs{&bar};
        xs.degrees = true;
        ys.index = &levels;
        const auto p = lay_out(g, i % g.cols, i / g.cols, w, h, t, xs, ys, bs);
        if (!p) {
          EXPECT_FALSE(roomy) << n << " panels on " << w << " x " << h;
          // The first refusal ends this page, so refused grows at most once a page, while pages
          // grows with each panel laid out.
          ++refused;
          break;
        }
        ++pages;
        // Without labels the overlap checks below would have little to compare and would pass for
        // nothing.
        ASSERT_FALSE(x.labels.empty());
        ASSERT_FALSE(y.labels.empty());
        ASSERT_FALSE(bar.labels.empty());
        for (std::size_t a = 0; a < p->texts.size(); ++a) {
          const Box ba = p->texts[a].box();
          ASSERT_TRUE(ba.inside(p->cell))
              << p->texts[a].text << " of panel " << i << " of " << n << " on " << w << " x " << h;
          EXPECT_FALSE(ba.overlaps(p->plot)) << p->texts[a].text;
          EXPECT_FALSE(ba.overlaps(p->bar)) << p->texts[a].text;
          // Starting at a + 1 compares each pair once and no text with itself.
          for (std::size_t b = a + 1; b < p->texts.size(); ++b) {
            ASSERT_FALSE(ba.overlaps(p->texts[b].box()))
                << p->texts[a].text << " and " << p->texts[b].text << " of " << n << " on " << w
                << " x " << h;
          }
          for (const Line& l : p->lines) {
            // A line's ends may come in either order and an upright or level line has no width, so
            // the ends are sorted and 1e-9 added to give the box an area.
            const Box lb{std::min(l.x0, l.x1), std::min(l.y0, l.y1), std::max(l.x0, l.x1) + 1e-9,
                         std::max(l.y0, l.y1) + 1e-9};
            ASSERT_FALSE(ba.overlaps(lb))
                << p->texts[a].text << " crossed at " << n << " on " << w << " x " << h;
          }
        }
      }
    }
  }
  // Both outcomes must have occurred, or the loops above proved nothing about one of them.
  EXPECT_GT(pages, 10000);
  EXPECT_GT(refused, 0);
}

TEST(WholePicture, CutOrDamagedFilesAreFound) {
  const std::string png =
      std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  EXPECT_EQ(whole_picture(png, Format::png), "");
  EXPECT_EQ(whole_picture(png.substr(0, png.size() - 1), Format::png), "no PNG end");
  std::string bad = png;
  bad[bad.size() - 1] = 0;
  EXPECT_EQ(whole_picture(bad, Format::png), "a PNG chunk damaged");
  EXPECT_EQ(whole_picture(png + "x", Format::png), "bytes after the PNG's end");
  EXPECT_EQ(whole_picture("", Format::png), "no PNG signature");

  // A PDF whose cross-reference table lists object 1 at its place.
  const std::string body = "%PDF-1.5\n1 0 obj\n<<>>\nendobj\n";
  auto pdf = [](const std::string& b, std::size_t obj) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", obj);
    const std::string xref = "xref\n0 2\n0000000000 65535 f \n" + std::string(entry) +
                             "trailer\n<< /Size 2 >>\nstartxref\n";
    return b + xref + std::to_string(b.size()) + "\n%%EOF\n";
  };
  EXPECT_EQ(whole_picture(pdf(body, 9), Format::pdf), "");
  const std::string whole = pdf(body, 9);
  EXPECT_EQ(whole_picture(whole.substr(0, whole.size() - 3), Format::pdf), "no PDF end");
  // A block lost before the table moves the object and the table.
  const std::string cut = pdf(body.substr(0, 6) + body.substr(8), 9);
  EXPECT_EQ(whole_picture(cut, Format::pdf), "a PDF object not where its cross-reference says");
  std::string moved = whole;
  moved.replace(moved.rfind("startxref\n") + 10, 2, "20");
  EXPECT_EQ(whole_picture(moved, Format::pdf), "a PDF cross-reference in the wrong place");

  // SVG: every element closed, in order, one root.
  struct Svg {
    const char* text;
    const char* why;
  } svgs[] = {
      {"<?xml version=\"1.0\"?>\n<svg>\n<g a=\"x>y\"><path d='1'/></g>\n<!-- <g> -->\n</svg>\n",
       ""},
      {"<?xml version=\"1.0\"?>\n<svg>\n</sv", "an SVG tag cut short"},
      {"<?xml version=\"1.0\"?>\n<svg>\n<g>\n</svg>\n", "SVG elements not closed in order"},
      // A block of 4 KiB lost from the middle: a tag runs into the next.
      {"<?xml version=\"1.0\"?>\n<svg><g><polyline points=\"1,2<text>a</text></g></svg>",
       "an SVG tag cut short"},
      {"<?xml version=\"1.0\"?>\n<svg>\n<g>\n", "no SVG end"},
      {"<?xml version=\"1.0\"?>\n<svg/>\n<svg/>", "a second SVG root"},
      {"<svg></svg>", "no SVG header"},
  };
  for (const Svg& c : svgs) EXPECT_EQ(whole_picture(c.text, Format::svg), c.why) << c.text;
}

// Colour bars: a logarithmic scale where the amplitudes span more than two
// decades (1, 2, 5 a decade from below the least to above the largest),
// bands centred on 0 for signed values (0 takes the map's middle colour),
// one colour for values that differ by rounding noise only.
TEST(ColourScales, LogarithmicCentredOrOneColour) {
  auto extent = [](std::vector<double> v) {
    Extent e;
    for (double z : v) e.add(z);
    return e;
  };
  ScaleChoice eddies;
  eddies.eddies = true;
  Scale s = make_scale(extent({0.0123, 87, 0}), eddies);
  ASSERT_TRUE(s.log);
  std::vector<double> want;
  for (double v : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0}) {
    want.push_back(std::log10(v));
  }
  ASSERT_EQ(s.edges.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(s.edges[i], want[i], 1e-12) << i;
  EXPECT_EQ(s.band(0), 0);  // at or below 0: below the range
  EXPECT_EQ(s.band(0.03), 1);
  EXPECT_EQ(s.band(1e9), 11);
  EXPECT_EQ(s.band(std::nan("")), -1);

  // Two decades or less, or not the eddies, or --linear: linear.
  EXPECT_FALSE(make_scale(extent({0.1, 9.9}), eddies).log);
  EXPECT_FALSE(make_scale(extent({0.0123, 87}), ScaleChoice{}).log);
  ScaleChoice linear = eddies;
  linear.mode = ScaleMode::linear;
  EXPECT_FALSE(make_scale(extent({0.0123, 87}), linear).log);

  s = make_scale(extent({-1.32, 0.37}), ScaleChoice{});
  ASSERT_TRUE(s.diverging);
  EXPECT_EQ(s.edges, (std::vector<double>{-1.75, -1.25, -0.75, -0.25, 0.25, 0.75, 1.25, 1.75}));
  EXPECT_EQ(s.colour(s.band(0)), (Rgb{0xf7, 0xf6, 0xf6}));
  const Rgb lo = s.colour(s.band(-1.3)), hi = s.colour(s.band(1.3));
  EXPECT_GT(lo.b, lo.r);  // blue below 0, red above
  EXPECT_GT(hi.r, hi.b);

  ScaleChoice noisy;
  noisy.noise = 2.5e-7;  // a billionth of a 250 K field
  s = make_scale(extent({0, 1.7e-14, 0}), noisy);
  EXPECT_TRUE(s.single);
  EXPECT_EQ(s.value, 0.0);
  s = make_scale(extent({3.5, 3.5}), ScaleChoice{});
  EXPECT_TRUE(s.single);
  EXPECT_EQ(s.value, 3.5);
}

TEST(Ticks, DecadesOfALogarithmicBar) {
  Axis a{-7.3, 1, {}, {}};
  decade_ticks(a, 300, 20);
  EXPECT_EQ(a.labels, (std::vector<std::string>{"1e-07", "1e-06", "1e-05", "1e-04", "0.001", "0.01",
                                                "0.1", "1", "10"}));
  Axis b{-7.3, 1, {}, {}};
  decade_ticks(b, 60, 20);  // room for 3 or 4: every 5th decade
  EXPECT_EQ(b.labels, (std::vector<std::string>{"1e-05", "1"}));
}

// Dates of CF times: the calendars' leap days, the Gregorian reform of the
// standard calendar, 30-day months.
TEST(Dates, CalendarsAndUnits) {
  struct Case {
    const char* units;
    Calendar calendar;
    double value;
    const char* date;
  } cases[] = {
      {"hours since 1979-01-01 00:00:00", Calendar::standard, 36, "1979-01-02 12:00"},
      {"days since 2000-02-28", Calendar::standard, 1, "2000-02-29 00:00"},
      {"days since 2000-02-28", Calendar::noleap, 1, "2000-03-01 00:00"},
      {"days since 2001-02-28", Calendar::all_leap, 1, "2001-02-29 00:00"},
      {"days since 2000-01-30", Calendar::day360, 1, "2000-02-01 00:00"},
      {"days since 1900-02-28", Calendar::julian, 1, "1900-02-29 00:00"},
      {"days since 1900-02-28", Calendar::proleptic_gregorian, 1, "1900-03-01 00:00"},
      {"days since 1582-10-04", Calendar::standard, 1, "1582-10-15 00:00"},
      {"days since 1582-10-04", Calendar::proleptic_gregorian, 1, "1582-10-05 00:00"},
      {"seconds since 1970-01-01T00:00:00Z", Calendar::standard, 90, "1970-01-01 00:01:30"},
      {"minutes since 2000-01-01 06:30", Calendar::standard, -400, "1999-12-31 23:50"},
  };
  for (const Case& c : cases) {
    TimeAxis t;
    ASSERT_EQ(parse_time_units(c.units, c.calendar, t), "") << c.units;
    EXPECT_EQ(date_text(t, c.value), c.date) << c.units << " + " << c.value;
  }
  TimeAxis t;
  EXPECT_EQ(parse_time_units("months since 2000-01-01", Calendar::standard, t),
            "unit \"months\" is not seconds, minutes, hours or days");
  EXPECT_EQ(parse_time_units("hours after 2000-01-01", Calendar::standard, t),
            "not \"UNIT since DATE\"");
  EXPECT_EQ(parse_time_units("days since 2000-02-31", Calendar::day360, t),
            "no date YYYY-MM-DD after \"since\"");
}

}  // namespace
}  // namespace recplot
