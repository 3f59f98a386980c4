// recplot's colour scales, apart from PLplot: the bands of a colour bar
// (linear at round values, logarithmic at 1, 2 and 5 times powers of ten,
// or centred on 0 for signed values), the band of each value and the colour
// of each band in a few perceptual colour maps.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recplot {

struct Rgb {
  unsigned char r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A colour map: 17 colours at equal steps from 0 to 1, interpolated in RGB
// between them. Diverging maps are light at 0.5.
struct ColourMap {
  std::string_view name;
  bool diverging;
  std::uint32_t at[17];
};
// The map named `name`, or nullptr.
const ColourMap* find_map(std::string_view name);
// The maps' names, for messages: "viridis, magma, ...".
std::string map_names();
const ColourMap& sequential_map();  // viridis
const ColourMap& diverging_map();   // RdBu (blue below 0, red above)
Rgb map_colour(const ColourMap& m, double t);

// The values of a panel (or of every panel one scale covers).
struct Extent {
  double lo = INFINITY, hi = -INFINITY;  // finite values
  double pos_lo = INFINITY;              // the smallest value above 0
  std::int64_t nonpos = 0;               // finite values at or below 0
  bool missing = false, infinite = false;
  void add(double z) {
    if (std::isnan(z)) {
      missing = true;
    } else if (std::isinf(z)) {
      infinite = true;
    } else {
      lo = std::min(lo, z);
      hi = std::max(hi, z);
      if (z > 0) {
        pos_lo = std::min(pos_lo, z);
      } else {
        ++nonpos;
      }
    }
  }
  void join(const Extent& e) {
    lo = std::min(lo, e.lo);
    hi = std::max(hi, e.hi);
    pos_lo = std::min(pos_lo, e.pos_lo);
    nonpos += e.nonpos;
    missing = missing || e.missing;
    infinite = infinite || e.infinite;
  }
  bool empty() const { return !(lo <= hi); }
};

enum class ScaleMode { automatic, linear, log };

struct ScaleChoice {
  ScaleMode mode = ScaleMode::automatic;
  bool has_range = false;
  double lo = 0, hi = 0;  // the range given
  int contours = 10;      // linear bands at most; logarithmic: 3 a decade up to 3 x this
  // Amplitudes of the eddies (waves past the zonal mean): drawn on a
  // logarithmic scale by default where they span more than two decades.
  bool eddies = false;
  const ColourMap* map = nullptr;  // given; else diverging for signed values
  // A spread of the values at or below this is rounding noise: the panel
  // is of one value, drawn in one colour; on a logarithmic scale, values
  // below 10 times this are drawn as below the range.
  double noise = 0;
};

struct Scale {
  std::vector<double> edges;  // band edges, increasing; log10 of the values for log
  bool log = false, diverging = false, single = false;
  double step = 0;   // linear: the bands' step; log: the mantissas' count a decade
  double value = 0;  // single: the panel's value
  const ColourMap* map = nullptr;
  std::size_t bands() const { return edges.size() - 1; }
  // The band of value v: -1 for a missing value (NaN); values outside the
  // bar (and, on a log scale, at or below 0) in the nearer end band.
  int band(double v) const;
  Rgb colour(int band) const;
};

// The scale for values over `e` (not empty) as `s` asks.
Scale make_scale(const Extent& e, const ScaleChoice& s);

}  // namespace recplot
