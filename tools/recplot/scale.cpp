// recplot's colour scales (see scale.h).
#include "scale.h"

#include <algorithm>

#include "layout.h"

namespace recplot {

namespace {

// The maps at 17 equal steps, as matplotlib tabulates them.
constexpr ColourMap kMaps[] = {
    {"viridis",
     false,
     {0x440154, 0x48186a, 0x472d7b, 0x424086, 0x3b528b, 0x33638d, 0x2c728e, 0x26828e, 0x21918c,
      0x1fa088, 0x28ae80, 0x3fbc73, 0x5ec962, 0x84d44b, 0xaddc30, 0xd8e219, 0xfde725}},
    {"magma",
     false,
     {0x000004, 0x0a0822, 0x1d1147, 0x36106b, 0x51127c, 0x6a1c81, 0x832681, 0x9c2e7f, 0xb73779,
      0xd0416f, 0xe75263, 0xf56b5c, 0xfc8961, 0xfea772, 0xfec488, 0xfde2a3, 0xfcfdbf}},
    {"cividis",
     false,
     {0x00224e, 0x002e6a, 0x1a386f, 0x32436d, 0x434e6c, 0x535a6d, 0x61656f, 0x6f7073, 0x7d7c78,
      0x8c8878, 0x9b9476, 0xaba072, 0xbcae6c, 0xcdbb63, 0xdec958, 0xf0d846, 0xfee838}},
    {"RdBu",
     true,
     {0x053061, 0x175290, 0x2a71b2, 0x3f8ec0, 0x6bacd1, 0x9bc9e0, 0xc2ddec, 0xe0ecf3, 0xf7f6f6,
      0xfbe5d8, 0xfbccb4, 0xf5aa89, 0xe48066, 0xd05548, 0xba2832, 0x930e26, 0x67001f}},
    {"coolwarm",
     true,
     {0x3b4cc0, 0x4e68d8, 0x6282ea, 0x779af7, 0x8db0fe, 0xa3c2fe, 0xb9d0f9, 0xccd9ed, 0xdddcdc,
      0xecd3c5, 0xf5c4ac, 0xf7b093, 0xf4987a, 0xeb7d62, 0xdd5f4b, 0xca3b37, 0xb40426}},
    {"PuOr",
     true,
     {0x2d004b, 0x451871, 0x5f3a91, 0x7b6aa8, 0x9990bf, 0xb7b1d5, 0xcfcfe5, 0xe4e5f0, 0xf7f7f6,
      0xfce8cd, 0xfed59f, 0xfdbc6b, 0xee9b39, 0xd97b12, 0xbd6109, 0x9e4c07, 0x7f3b08}},
};

// The next round step above `step`: 1 -> 2 -> 5 -> 10.
double next_round(double step) {
  const double p = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = step / p;
  return (m < 1.5 ? 2 : m < 3.5 ? 5 : 10) * p;
}

// Bands at round values from below lo to above hi, at most `most`.
void linear_bands(Scale& s, double lo, double hi, int most) {
  double step = round_step(hi - lo, most);
  double blo = lo, bhi = hi;
  for (;;) {
    blo = std::floor(lo / step) * step;
    bhi = std::ceil(hi / step) * step;
    if ((bhi - blo) / step <= most + 1e-9 || !std::isfinite(bhi - blo)) break;
    step = next_round(step);
  }
  if (!std::isfinite(blo) || !std::isfinite(bhi)) {
    blo = lo;
    bhi = hi;
  }
  s.edges = multiples(blo, bhi, step);
  if (s.edges.size() < 2) s.edges = {blo, bhi};
  s.step = step;
}

// Signed values: an odd count of bands at round steps, the middle one
// centred on 0, so that 0 takes the map's middle colour.
void centred_bands(Scale& s, double lo, double hi, int most) {
  const double m = std::max(-lo, hi);
  double step = round_step(2 * m, std::max(1, most));
  for (;;) {
    const double k = std::ceil(m / step - 0.5 - 1e-9);  // bands each side of the middle one
    // (an odd count: one more than an even --contours)
    if (2 * k + 1 <= std::max(most + 1, 3) + 1e-9 || !std::isfinite(step)) {
      s.edges.clear();
      for (double i = -k; i <= k + 1; ++i) s.edges.push_back((i - 0.5) * step);
      break;
    }
    step = next_round(step);
  }
  s.step = step;
}

// log10 edges at the mantissas `mant` of every decade from below lo to
// above hi (both above 0).
std::vector<double> log_edges(double lo, double hi, const std::vector<double>& mant) {
  std::vector<double> e;
  const double l0 = std::floor(std::log10(lo)) - 1, l1 = std::ceil(std::log10(hi)) + 1;
  for (double d = l0; d <= l1; ++d) {
    for (double m : mant) e.push_back(d + std::log10(m));
  }
  // Trim to the edges around lo and hi.
  const double a = std::log10(lo), b = std::log10(hi);
  std::size_t i0 = 0, i1 = e.size() - 1;
  while (i0 + 1 < e.size() && e[i0 + 1] <= a + 1e-12) ++i0;
  while (i1 > 0 && e[i1 - 1] >= b - 1e-12) --i1;
  if (i1 <= i0) i1 = i0 + 1;
  return {e.begin() + static_cast<std::ptrdiff_t>(i0),
          e.begin() + static_cast<std::ptrdiff_t>(i1) + 1};
}

void log_bands(Scale& s, double lo, double hi, int most) {
  s.log = true;
  for (const std::vector<double>& mant :
       {std::vector<double>{1, 2, 5}, std::vector<double>{1, 3}, std::vector<double>{1}}) {
    s.edges = log_edges(lo, hi, mant);
    s.step = static_cast<double>(mant.size());
    if (static_cast<int>(s.edges.size()) - 1 <= 3 * most) return;
  }
}

}  // namespace

const ColourMap* find_map(std::string_view name) {
  for (const ColourMap& m : kMaps) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

std::string map_names() {
  std::string s;
  for (const ColourMap& m : kMaps) {
    if (!s.empty()) s += ", ";
    s += m.name;
  }
  return s;
}

const ColourMap& sequential_map() { return kMaps[0]; }
const ColourMap& diverging_map() { return kMaps[3]; }

Rgb map_colour(const ColourMap& m, double t) {
  t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0) * 16;
  const int i = std::min(15, static_cast<int>(t));
  const double f = t - i;
  auto mix = [&](int shift) {
    const double a = (m.at[i] >> shift) & 0xff, b = (m.at[i + 1] >> shift) & 0xff;
    return static_cast<unsigned char>(std::lround(a + (b - a) * f));
  };
  return {mix(16), mix(8), mix(0)};
}

int Scale::band(double v) const {
  if (std::isnan(v)) return -1;
  if (log) v = v > 0 ? std::log10(v) : -INFINITY;
  const auto it = std::upper_bound(edges.begin(), edges.end(), v);
  const std::ptrdiff_t i = it - edges.begin() - 1;
  return static_cast<int>(
      std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(bands()) - 1));
}

Rgb Scale::colour(int b) const {
  const ColourMap& m = map != nullptr ? *map : sequential_map();
  if (single) return map_colour(m, 0.5);
  const double mid =
      (edges[static_cast<std::size_t>(b)] + edges[static_cast<std::size_t>(b) + 1]) / 2;
  if (diverging) {
    // Centred on 0: the map's middle at 0, its ends at the larger magnitude.
    const double top = std::max(std::fabs(edges.front()), std::fabs(edges.back()));
    return map_colour(m, 0.5 + 0.5 * mid / top);
  }
  return map_colour(m, (b + 0.5) / static_cast<double>(bands()));
}

Scale make_scale(const Extent& e, const ScaleChoice& chosen) {
  Scale s;
  s.map = chosen.map;
  const int most = std::max(1, chosen.contours);
  if (chosen.has_range) {
    if (chosen.mode == ScaleMode::log) {
      s.log = true;
      log_bands(s, chosen.lo, chosen.hi, most);
      s.edges.front() = std::log10(chosen.lo);
      s.edges.back() = std::log10(chosen.hi);
    } else {
      const double step = round_step(chosen.hi - chosen.lo, most);
      s.edges.push_back(chosen.lo);
      for (double v : multiples(chosen.lo, chosen.hi, step)) {
        if (v > s.edges.back() && v < chosen.hi) s.edges.push_back(v);
      }
      s.edges.push_back(chosen.hi);
      s.step = step;
      s.diverging = chosen.lo < 0 && chosen.hi > 0 && (s.map == nullptr || s.map->diverging);
    }
    if (s.map == nullptr) s.map = s.diverging ? &diverging_map() : &sequential_map();
    return s;
  }
  if (!(e.hi - e.lo > chosen.noise)) {  // one value, or rounding noise about it
    s.single = true;
    const double mid = e.lo / 2 + e.hi / 2;
    s.value = std::fabs(mid) <= chosen.noise ? 0.0 : mid;
    const double d = s.value == 0.0 ? 1.0 : std::fabs(s.value) * 0.01;
    s.edges = {s.value - d, s.value + d};
    s.step = 2 * d;
    // 0 in a diverging map's light middle, another value in the middle of
    // a sequential one.
    if (s.map == nullptr) s.map = s.value == 0 ? &diverging_map() : &sequential_map();
    return s;
  }
  // On a log scale, values within rounding noise of 0 are 0 (below the
  // range), not decades of their own.
  const double pos = std::max(e.pos_lo, 10 * chosen.noise);
  const bool wide = e.lo >= 0 && pos < e.hi && e.hi / pos > 100;
  if (chosen.mode == ScaleMode::log && pos < e.hi) {
    log_bands(s, pos, e.hi, most);
  } else if (chosen.mode == ScaleMode::automatic && chosen.eddies && wide) {
    log_bands(s, pos, e.hi, most);
  } else if (e.lo < 0 && e.hi > 0 && (s.map == nullptr || s.map->diverging)) {
    s.diverging = true;
    centred_bands(s, e.lo, e.hi, most);
  } else {
    linear_bands(s, e.lo, e.hi, most);
  }
  if (s.map == nullptr) s.map = s.diverging ? &diverging_map() : &sequential_map();
  return s;
}

}  // namespace recplot
