// recplot's page layout, apart from PLplot: where each panel, its colour
// bar, its tick marks and every piece of text go on the page, in page
// pixels (y down), so that nothing overlaps at any count of panels and any
// page size recplot accepts. Text widths are those of DejaVu Sans (the
// font fontconfig gives PLplot's cairo and SVG devices for "sans-serif").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recplot {

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // left, top, right, bottom
  bool overlaps(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
  bool inside(const Box& b) const { return x0 >= b.x0 && x1 <= b.x1 && y0 >= b.y0 && y1 <= b.y1; }
};

// Width of `text` in DejaVu Sans at a font size of 1 (em units), a little
// generous for characters outside its table.
double text_width(std::string_view text);

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into at
// most `most` parts, as few more than `most` / 2 as the steps allow.
double round_step(double span, int most);

// The multiples of `step` from `lo` to `hi` (both within a hair).
std::vector<double> multiples(double lo, double hi, double step);

// Tick labels of values that are multiples of `step`: no more digits than
// the step needs, an exponent for very large or small magnitudes.
std::string tick_text(double value, double step);

// One axis of a panel: the data coordinate range from `lo` at the box's
// left (or bottom) to `hi` at its right (or top), and the ticks along it.
struct Axis {
  double lo = 0, hi = 1;
  std::vector<double> at;           // tick positions, data coordinates
  std::vector<std::string> labels;  // one per tick
};

// Ticks for a continuous axis (latitudes, pressures by value, colour bars):
// round values between lo and hi, as many as `room` pixels hold at one per
// `spacing` pixels (the labels' own widths along the axis are added by the
// caller through `spacing`).
void value_ticks(Axis& a, double room, double spacing);
// Ticks for latitudes: every 10, 15, 30, 45, 60 or 90 degrees, the finest
// that fits; value ticks for a span under 30 degrees or when none fits.
void degree_ticks(Axis& a, double room, double spacing);
// Ticks for a logarithmic axis (lo, hi are log10 of positive values):
// 1, 2 and 5 times powers of ten, thinned to fit; falls back to value
// ticks of the values themselves when fewer than two fit within the range.
void log_ticks(Axis& a, double room, double spacing);
// Ticks for a logarithmic colour bar (lo, hi are log10 of the values): at
// the powers of ten, every one or every 2nd, 5th, 10th... as room allows;
// log ticks when no power of ten lies within the range.
void decade_ticks(Axis& a, double room, double spacing);
// A power of ten as a tick label: "0.001" to "10000", else "1e-05", "1e+06".
std::string decade_text(int exponent);
// Ticks for an axis by index (0 .. values-1, in order): every k-th index
// with k round, labelled with the values at those indices (or with
// `labels`, one per index, where given: levels in other units than their
// level words); for values that follow one another (wave numbers), at the
// values that are multiples of k.
void index_ticks(Axis& a, const std::vector<std::int64_t>& values, double room, double spacing,
                 const std::vector<std::string>* labels = nullptr);

struct Text {
  std::string text;
  double x = 0, y = 0;  // the reference point: horizontal per `just`, vertically the text's middle
  double size = 10;     // font size, pixels (em)
  double just = 0.5;    // 0 left, 0.5 centre, 1 right of the reference point, along the text
  bool up = false;      // reads upward (rotated a quarter turn anticlockwise)
  Box box() const;      // the text's extent on the page
};

struct Line {
  double x0, y0, x1, y1;
};

// What goes in one panel, before layout.
struct PanelText {
  std::string title, xname, yname, barname;
};

// One panel laid out.
struct PanelPlan {
  Box cell, plot, bar;  // the panel's share of the page, its data box, its colour bar
  std::vector<Text> texts;
  std::vector<Line> lines;  // tick marks and frames
};

struct Grid {
  int cols = 1, rows = 1;
};
// Columns and rows for `n` panels on a page of w x h pixels, panels as
// near 4:3 as the page allows; the default page (w = h = 0) gives a square
// grid.
Grid choose_grid(int n, double w, double h);
constexpr double kPanelW = 600, kPanelH = 450;  // a default panel, pixels
constexpr int kMaxPanels = 64;                  // a page's panels at most
constexpr double kMinFont = 7;                  // the smallest font drawn, pixels

// Lays out panel (col, row) of the grid on a page of w x h: the font from
// the panel's size, the boxes from the texts' measures, the ticks of the
// three axes (x, y and the colour bar) from the room they get. The axes
// come in with their ranges set; `ticks` fills their ticks for a length in
// pixels (called once per axis with the room and the label spacing).
// Returns nothing when the panel is too small for text of kMinFont.
struct AxisSpec {
  Axis* axis;
  bool log = false;                                  // log_ticks
  const std::vector<std::int64_t>* index = nullptr;  // index_ticks over these values
  bool flip = false;                                 // lo at the top (y) instead of the bottom
  bool degrees = false;                              // degree_ticks
  bool decades = false;                              // decade_ticks
  bool fixed = false;  // the ticks as the axis comes in (at least one; checked to fit)
  const std::vector<std::string>* index_labels = nullptr;  // index: a label per value
};
std::optional<PanelPlan> lay_out(const Grid& g, int col, int row, double w, double h,
                                 const PanelText& t, AxisSpec x, AxisSpec y, AxisSpec bar);

// Where a data value of `a` lies between p0 (at a.lo) and p1 (at a.hi).
double position(const Axis& a, double v, double p0, double p1);

}  // namespace recplot
