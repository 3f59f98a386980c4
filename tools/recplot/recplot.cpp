// recplot: pictures of a record file's fields, drawn with PLplot's file
// devices (no display needed).
//
//   recplot IN OUT.png|OUT.svg|OUT.pdf [-b|-l] [--field=NAME] [--kind=ZONL|FOUR]
//           [--set=N] [--waves=LIST] [--lat=...] [--first-level=bottom|top] [--size=WxH]
//
// "ZONL" fields: one panel per wave of one set, latitude (x) against level
// (y), filled contours of the record values with a colour bar. "FOUR"
// fields: one panel per level of one set, latitude against wave number,
// the amplitude 2|c| of each coefficient. All panels go on one page, in
// rows of up to 4; each has its own colour bar, from the panel's minimum to
// its maximum in ten equal steps. One line per panel on the standard output
// gives its title and the colour bar's range.
#include <plplot/plplot.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "jobenv/cli.h"
#include "jobenv/unitio.h"
#include "recgrid.h"

namespace {

constexpr std::string_view kUsage =
    "usage: recplot IN OUT.png|OUT.svg|OUT.pdf [-b|-l] [--field=NAME] [--kind=ZONL|FOUR] "
    "[--set=N] [--waves=LIST] [--lat=gauss|gauss-ns|regular|regular-ns|index] "
    "[--first-level=bottom|top] [--size=WxH]";
constexpr std::string_view kHelp =
    "Draws the cross-sections of a record file (or the amplitudes of its \"FOUR\" records).\n"
    "  -b, -l                 read IN as big-endian or little-endian (default: found\n"
    "                         from the file, or GFORTRAN_CONVERT_UNIT when it is set)\n"
    "  --field=NAME           the field to draw (default: the first \"ZONL\" field,\n"
    "                         else the first \"FOUR\" field)\n"
    "  --kind=ZONL|FOUR       the kind of records to draw\n"
    "  --set=N                the set, from 0 in file order (default 0)\n"
    "  --waves=LIST           \"ZONL\": the waves, as 0,2,5-7 (default: all)\n"
    "  --lat=...              latitudes of the rows, as for rec2nc (default gauss)\n"
    "  --first-level=bottom   where the file's first level goes (default bottom)\n"
    "  --size=WxH             page size in pixels (default: 600 x 450 a panel)\n"
    "See recplot(1).\n";

constexpr int kShades = 10;

[[noreturn]] void die(const std::string& why, int status = 2) {
  std::fprintf(stderr, "recplot: %s\n", why.c_str());
  std::exit(status);
}

[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr, "recplot: %s\n%.*s\n", why.c_str(), static_cast<int>(kUsage.size()),
               kUsage.data());
  std::exit(2);
}

bool number(std::string_view t, std::int64_t& v) {
  const char* end = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), end, v);
  return ec == std::errc() && p == end;
}

// "0,2,5-7" as the wave numbers it names.
bool parse_list(std::string_view t, std::vector<std::int64_t>& out) {
  while (!t.empty()) {
    const auto comma = t.find(',');
    const std::string_view item = t.substr(0, comma);
    const auto dash = item.find('-', 1);
    std::int64_t a = 0, b = 0;
    if (dash == std::string_view::npos) {
      if (!number(item, a)) return false;
      b = a;
    } else if (!number(item.substr(0, dash), a) || !number(item.substr(dash + 1), b) || b < a) {
      return false;
    }
    for (std::int64_t x = a; x <= b && b - a < 100000; ++x) out.push_back(x);
    if (comma == std::string_view::npos) break;
    t.remove_prefix(comma + 1);
  }
  return !out.empty();
}

// PLplot treats '#' as its escape character.
std::string plain(std::string_view s) {
  std::string t;
  for (char c : s) t += c == '#' ? std::string("##") : std::string(1, c);
  return t;
}

// Viridis at eleven equal steps, interpolated in RGB by PLplot.
void viridis() {
  static const unsigned rgb[11] = {0x440154, 0x482475, 0x414487, 0x355f8d, 0x2a788e, 0x21918c,
                                   0x22a884, 0x44bf70, 0x7ad151, 0xbddf26, 0xfde725};
  PLFLT pos[11], r[11], g[11], b[11];
  for (int i = 0; i < 11; ++i) {
    pos[i] = i / 10.0;
    r[i] = ((rgb[i] >> 16) & 0xff) / 255.0;
    g[i] = ((rgb[i] >> 8) & 0xff) / 255.0;
    b[i] = (rgb[i] & 0xff) / 255.0;
  }
  plscmap1n(256);
  plscmap1l(1, 11, pos, r, g, b, nullptr);
}

// The y axis of a panel is the index of a level (or wave) in file order;
// its labels are the values at those indices.
struct YLabels {
  const std::vector<std::int64_t>* values;
};

void label_y(PLINT axis, PLFLT value, char* label, PLINT length, PLPointer data) {
  const auto* y = static_cast<const YLabels*>(data);
  const double r = std::round(value);
  label[0] = '\0';
  if (axis == PL_Y_AXIS) {
    if (std::fabs(value - r) < 1e-6 && r >= 0 && r < static_cast<double>(y->values->size())) {
      std::snprintf(label, static_cast<std::size_t>(length), "%lld",
                    static_cast<long long>((*y->values)[static_cast<std::size_t>(r)]));
    }
  } else {
    std::snprintf(label, static_cast<std::size_t>(length), "%g", value);
  }
}

struct Panel {
  std::string title;
  std::vector<double> z;  // nx * ny, latitude fastest
  bool missing = false;
};

// One panel: filled contours of z over latitudes (x) and the rows of
// `ylabels` (y, by index), a colour bar at the right.
void draw(const Panel& p, const std::vector<double>& lat, const std::vector<std::int64_t>& ylabels,
          const std::string& xname, const std::string& yname, bool first_top, double lo, double hi,
          std::size_t col, std::size_t row, std::size_t cols, std::size_t rows) {
  const std::size_t nx = lat.size(), ny = ylabels.size();
  // A single row or latitude is drawn as a band one index (or degree) wide.
  std::vector<double> xg = lat, yg(ny);
  for (std::size_t j = 0; j < ny; ++j) yg[j] = static_cast<double>(j);
  std::size_t gx = nx, gy = ny;
  if (nx == 1) {
    xg = {lat[0] - 0.5, lat[0] + 0.5};
    gx = 2;
  }
  if (ny == 1) {
    yg = {-0.5, 0.5};
    gy = 2;
  }
  std::vector<std::vector<double>> cells(gx, std::vector<double>(gy));
  std::vector<const PLFLT*> a(gx);
  for (std::size_t i = 0; i < gx; ++i) {
    for (std::size_t j = 0; j < gy; ++j) {
      cells[i][j] = p.z[std::min(j, ny - 1) * nx + std::min(i, nx - 1)];
    }
    a[i] = cells[i].data();
  }
  PLcGrid grid{xg.data(), yg.data(), nullptr, static_cast<PLINT>(gx), static_cast<PLINT>(gy), 0};
  double clevel[kShades + 1];
  // Steps of hi / kShades - lo / kShades: hi - lo itself may overflow.
  const double step = hi / kShades - lo / kShades;
  for (int k = 0; k <= kShades; ++k) clevel[k] = lo + step * k;
  clevel[kShades] = hi;

  // The panel's box within its cell of the page: room at the left for the
  // level labels, at the right for the colour bar, below for the latitude
  // labels and above for the title.
  const double cw = 1.0 / static_cast<double>(cols), ch = 1.0 / static_cast<double>(rows);
  const double cx = static_cast<double>(col) * cw, cy = 1.0 - static_cast<double>(row + 1) * ch;
  plvpor(cx + 0.16 * cw, cx + 0.76 * cw, cy + 0.17 * ch, cy + 0.88 * ch);
  const double x0 = *std::min_element(xg.begin(), xg.end());
  const double x1 = *std::max_element(xg.begin(), xg.end());
  const double y0 = yg.front(), y1 = yg.back();
  plwind(x0, x1, first_top ? y1 : y0, first_top ? y0 : y1);
  plshades(a.data(), static_cast<PLINT>(gx), static_cast<PLINT>(gy), nullptr, x0, x1, y0, y1,
           clevel, kShades + 1, 1.0, 0, 0.0, plfill, 1, pltr1, &grid);
  plcol0(1);
  YLabels yl{&ylabels};
  plslabelfunc(label_y, &yl);
  const double ystep = std::max(1.0, std::ceil(static_cast<double>(ny) / 8.0));
  plbox("bcnst", 0.0, 0, "bcnstov", ystep, 1);
  plslabelfunc(nullptr, nullptr);
  pllab(plain(xname).c_str(), plain(yname).c_str(), plain(p.title).c_str());

  PLINT opt = PL_COLORBAR_SHADE | PL_COLORBAR_SHADE_LABEL;
  const char* axis_opts[] = {"bcvtm"};
  PLFLT ticks[] = {0.0};
  PLINT sub_ticks[] = {0};
  PLINT n_values[] = {kShades + 1};
  const PLFLT* values[] = {clevel};
  PLINT label_opts[] = {PL_COLORBAR_LABEL_BOTTOM};
  const char* labels[] = {""};
  PLFLT w = 0, h = 0;
  plcolorbar(&w, &h, opt, PL_POSITION_RIGHT | PL_POSITION_VIEWPORT | PL_POSITION_OUTSIDE, 0.03, 0.0,
             0.04, 1.0, 0, 1, 0, 0.0, 0.0, 0, 0.0, 1, label_opts, labels, 1, axis_opts, ticks,
             sub_ticks, n_values, values);
}

}  // namespace

int main(int argc, char** argv) {
  recgrid::start_tool(argc, argv, {"recplot", kUsage, kHelp, true});
  char forced = 0;
  std::string field, kind;
  std::int64_t set = 0, width = 0, height = 0;
  std::vector<std::int64_t> waves;
  recgrid::Lat lat = recgrid::Lat::gauss;
  bool first_top = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const auto value = [&](std::string_view key) { return a.substr(key.size()); };
    if (a == "-b" || a == "-l") {
      forced = a[1];
    } else if (a.starts_with("--field=")) {
      field = value("--field=");
    } else if (a.starts_with("--kind=")) {
      kind = value("--kind=");
      if (kind != "ZONL" && kind != "FOUR") usage_error("unknown kind: " + kind);
    } else if (a.starts_with("--set=")) {
      if (!number(value("--set="), set) || set < 0) usage_error("bad set: " + std::string(a));
    } else if (a.starts_with("--waves=")) {
      if (!parse_list(value("--waves="), waves)) usage_error("bad list: " + std::string(a));
    } else if (a.starts_with("--lat=")) {
      if (!recgrid::parse_lat(value("--lat="), lat))
        usage_error("unknown latitudes: " + std::string(a));
    } else if (a.starts_with("--first-level=")) {
      const std::string_view v = value("--first-level=");
      if (v != "top" && v != "bottom") usage_error("bad " + std::string(a));
      first_top = v == "top";
    } else if (a.starts_with("--size=")) {
      const std::string_view v = value("--size=");
      const auto x = v.find('x');
      if (x == std::string_view::npos || !number(v.substr(0, x), width) ||
          !number(v.substr(x + 1), height) || width < 100 || height < 100 || width > 20000 ||
          height > 20000) {
        usage_error("bad size: " + std::string(a));
      }
    } else if (a.size() > 1 && a[0] == '-') {
      usage_error("unknown option " + std::string(a));
    } else {
      files.emplace_back(a);
    }
  }
  if (files.size() != 2)
    usage_error(files.size() < 2 ? "too few file names" : "too many file names");
  const std::string& in = files[0];
  const std::string& out = files[1];
  const auto dot = out.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : out.substr(dot + 1);
  const char* device = ext == "png"   ? "pngcairo"
                       : ext == "svg" ? "svg"
                       : ext == "pdf" ? "pdfcairo"
                                      : nullptr;
  if (device == nullptr) usage_error(out + ": the picture's name ends in .png, .svg or .pdf");
  // PLplot replaces "%n" and the like in a file name: the picture would go
  // to another file than the one named.
  if (out.find('%') != std::string::npos) usage_error(out + ": a picture's name may not hold '%'");

  recgrid::Input input = recgrid::open_input(in, out, forced, "the picture must go to another file",
                                             [](const std::string& why) { die(why); });
  recgrid::Scan& scan = input.scan;

  // The field: by name and kind, "ZONL" before "FOUR".
  int fi = -1;
  for (recgrid::Layout want : {recgrid::Layout::zonl, recgrid::Layout::four}) {
    if (!kind.empty() && kind != (want == recgrid::Layout::zonl ? "ZONL" : "FOUR")) continue;
    for (std::size_t i = 0; i < scan.fields.size() && fi < 0; ++i) {
      const recgrid::Field& f = scan.fields[i];
      if (f.layout == want && f.count > 0 && (field.empty() || f.name == field)) {
        fi = static_cast<int>(i);
      }
    }
  }
  for (const std::string& p : scan.problems) std::fprintf(stderr, "recplot: %s\n", p.c_str());
  if (fi < 0) {
    die(in + ": no " + (kind.empty() ? std::string("\"ZONL\" or \"FOUR\"") : "\"" + kind + "\"") +
            " field" + (field.empty() ? "" : " named " + field) + " to draw",
        1);
  }
  const recgrid::Field& f = scan.fields[static_cast<std::size_t>(fi)];
  if (set >= f.count) {
    die(f.kind + " " + f.name + " has " + std::to_string(f.count) + " set(s): no set " +
            std::to_string(set),
        1);
  }
  const bool zonl = f.layout == recgrid::Layout::zonl;
  const std::size_t nlat = static_cast<std::size_t>(f.nlat);
  const std::size_t nlev = f.levels.size(), nwave = f.waves.size();

  // The panels: "ZONL" one per wave (z over latitude and level); "FOUR"
  // one per level (z over latitude and wave).
  std::vector<std::size_t> chosen;  // wave indices (ZONL) or level indices (FOUR)
  if (zonl) {
    if (waves.empty()) {
      for (std::size_t w = 0; w < nwave; ++w) chosen.push_back(w);
    }
    for (std::int64_t w : waves) {
      const auto it = std::find(f.waves.begin(), f.waves.end(), w);
      if (it == f.waves.end()) die("ZONL " + f.name + " has no wave " + std::to_string(w), 1);
      chosen.push_back(static_cast<std::size_t>(it - f.waves.begin()));
    }
  } else {
    for (std::size_t l = 0; l < nlev; ++l) chosen.push_back(l);
  }
  const std::size_t ny = zonl ? nlev : nwave;
  std::vector<Panel> panels(zonl ? nwave : nlev);
  for (Panel& p : panels) p.z.assign(nlat * ny, std::nan(""));
  const bool ok = recgrid::read_values(
      1, scan, [&](std::int64_t r, std::span<const std::int64_t>, std::span<const double> v) {
        const recgrid::Place& pl = scan.places[static_cast<std::size_t>(r)];
        if (pl.field != fi || pl.index != set) return;
        if (zonl) {
          Panel& p = panels[static_cast<std::size_t>(pl.wave)];
          std::copy(
              v.begin(), v.end(),
              p.z.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(pl.level) * nlat));
        } else {
          Panel& p = panels[static_cast<std::size_t>(pl.level)];
          for (std::size_t j = 0; j < nlat; ++j) {
            for (std::size_t m = 0; m < nwave; ++m) {
              const double re = v[2 * (j * nwave + m)], im = v[2 * (j * nwave + m) + 1];
              const double s = std::hypot(re, im);  // no overflow of the squares
              p.z[m * nlat + j] = s + s;
            }
          }
        }
      });
  if (!ok) {
    for (const std::string& p : scan.problems) std::fprintf(stderr, "recplot: %s\n", p.c_str());
  }

  const std::vector<double> lats = recgrid::latitudes(f.nlat, lat);
  const std::size_t n = chosen.size();
  const std::size_t cols = n <= 1 ? 1 : n <= 4 ? 2 : n <= 9 ? 3 : 4;
  const std::size_t rows = (n + cols - 1) / cols;
  if (width == 0) {
    width = static_cast<std::int64_t>(cols) * 600;
    height = static_cast<std::int64_t>(rows) * 450;
  }

  // PLplot would ask on the terminal for another name: say it here instead.
  if (std::FILE* probe = std::fopen(out.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    die(out + ": cannot create: " + std::strerror(errno));
  }
  plsdev(device);
  plsfnam(out.c_str());
  plspage(0, 0, static_cast<PLINT>(width), static_cast<PLINT>(height), 0, 0);
  plscolbg(255, 255, 255);
  plscol0(0, 255, 255, 255);
  plscol0(1, 0, 0, 0);
  plsfont(PL_FCI_SANS, -1, -1);
  plinit();
  viridis();
  pladv(0);
  // PLplot sizes characters in proportion to the page: this keeps them in
  // proportion to a panel instead.
  const double panel = static_cast<double>(
      std::min(width / static_cast<std::int64_t>(cols), height / static_cast<std::int64_t>(rows)));
  plschr(0.0, 1.5 * panel / static_cast<double>(std::min(width, height)));
  const std::string xname = lat == recgrid::Lat::index ? "latitude row" : "latitude (°N)";
  int drawn = 0;
  std::size_t at = 0;
  for (std::size_t c : chosen) {
    Panel& p = panels[c];
    // The colour bar spans the finite values; a missing value (NaN) is
    // drawn at the minimum, an infinity at the end of its sign.
    double lo = INFINITY, hi = -INFINITY;
    bool missing = false, infinite = false;
    for (double z : p.z) {
      if (std::isnan(z)) {
        missing = true;
      } else if (std::isinf(z)) {
        infinite = true;
      } else {
        lo = std::min(lo, z);
        hi = std::max(hi, z);
      }
    }
    const std::string what =
        zonl ? "wave " + std::to_string(f.waves[c]) : "level " + std::to_string(f.levels[c]);
    p.title = f.name + "  " + what + "  set " + std::to_string(set) + (zonl ? "" : "  2|c|");
    if (std::isinf(lo)) {
      std::fprintf(stderr, "recplot: %s: no finite values, panel left empty\n", p.title.c_str());
      ++at;
      continue;
    }
    if (!std::isfinite(hi - lo)) {  // PLplot's shading cannot span it
      std::fprintf(stderr, "recplot: %s: values from %.15g to %.15g, too wide a range to draw\n",
                   p.title.c_str(), lo, hi);
      ++at;
      continue;
    }
    if (missing) {
      std::fprintf(stderr, "recplot: %s: values missing, drawn at the minimum\n", p.title.c_str());
    }
    if (infinite) {
      std::fprintf(stderr, "recplot: %s: infinite values, drawn at the ends of the colour bar\n",
                   p.title.c_str());
    }
    for (double& z : p.z) {
      if (std::isnan(z) || z == -INFINITY) z = lo;
      if (z == INFINITY) z = hi;
    }
    double blo = lo, bhi = hi;
    if (!(hi > lo)) {  // a constant field: a band around its value
      const double d = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.01;
      blo = lo - d;
      bhi = hi + d;
    }
    draw(p, lats, zonl ? f.levels : f.waves, xname, zonl ? "level" : "wave number", first_top, blo,
         bhi, at % cols, at / cols, cols, rows);
    ++at;
    ++drawn;
    if (hi > lo) {
      std::printf("recplot: %s: colour bar %.15g to %.15g\n", p.title.c_str(), blo, bhi);
    } else {
      std::printf("recplot: %s: colour bar %.15g to %.15g (every value %.15g)\n", p.title.c_str(),
                  blo, bhi, lo);
    }
  }
  plend();
  std::printf("recplot: %s: %d panel(s), %lld x %lld\n", out.c_str(), drawn,
              static_cast<long long>(width), static_cast<long long>(height));
  return scan.problems.empty() && drawn > 0 ? 0 : 1;
}
