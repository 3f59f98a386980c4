// recplot's drawing with PLplot (see draw.h).
#include "draw.h"

#include <plplot/plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace recplot {

namespace {

// PLplot's cairo and SVG devices draw text with a font size (em) of this
// many times the character height that plschr sets.
constexpr double kEmPerHeight = 1.3053;

double g_px_per_mm = 1;
std::string g_failure;  // what PLplot's abort handler was told

void on_abort(PLCHAR_VECTOR message) {
  if (g_failure.empty()) g_failure = message != nullptr ? message : "a drawing failed";
}

int on_exit(PLCHAR_VECTOR message) {
  std::fprintf(stderr, "recplot: PLplot: %s\n", message != nullptr ? message : "");
  toolkit::discard_outputs();  // PLplot ends the process next
  return 1;
}

// PLplot treats '#' as its escape character.
std::string plain(const std::string& s) {
  std::string t;
  for (char c : s) {
    t += c;
    if (c == '#') t += '#';
  }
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

// Filled contours of z (nx by ny, x fastest) over the grid xs, ys, in the
// viewport of box `b` of a page of w x h pixels, x0 to x1 across and y0 to
// y1 up.
void shade(const Box& b, double w, double h, std::vector<double> xs, std::vector<double> ys,
           const std::vector<double>& z, const std::vector<double>& edges, double x0, double x1,
           double y0, double y1) {
  const std::size_t nx = xs.size(), ny = ys.size();
  // A single row or column is drawn as a band.
  std::size_t gx = nx, gy = ny;
  if (nx == 1) {
    xs = {xs[0] - 0.5, xs[0] + 0.5};
    gx = 2;
  }
  if (ny == 1) {
    ys = {ys[0] - 0.5, ys[0] + 0.5};
    gy = 2;
  }
  const double lo = edges.front(), hi = edges.back();
  std::vector<std::vector<double>> cells(gx, std::vector<double>(gy));
  std::vector<const PLFLT*> a(gx);
  for (std::size_t i = 0; i < gx; ++i) {
    for (std::size_t j = 0; j < gy; ++j) {
      const double v = z[std::min(j, ny - 1) * nx + std::min(i, nx - 1)];
      cells[i][j] = std::clamp(v, lo, hi);
    }
    a[i] = cells[i].data();
  }
  plvpor(b.x0 / w, b.x1 / w, 1 - b.y1 / h, 1 - b.y0 / h);
  plwind(x0, x1, y0, y1);
  PLcGrid grid{xs.data(), ys.data(), nullptr, static_cast<PLINT>(gx), static_cast<PLINT>(gy), 0};
  plshades(a.data(), static_cast<PLINT>(gx), static_cast<PLINT>(gy), nullptr, xs.front(), xs.back(),
           ys.front(), ys.back(), edges.data(), static_cast<PLINT>(edges.size()), 1.0, 0, 0.0,
           plfill, 1, pltr1, &grid);
}

}  // namespace

std::string begin_picture(Format format, std::FILE* file, double w, double h) {
  g_failure.clear();
  plsexit(on_exit);
  plsabort(on_abort);
  plsdev(format == Format::png ? "pngcairo" : format == Format::svg ? "svg" : "pdfcairo");
  plsfile(file);
  plspage(0, 0, static_cast<PLINT>(w), static_cast<PLINT>(h), 0, 0);
  plscolbg(255, 255, 255);
  plscol0(0, 255, 255, 255);
  plscol0(1, 0, 0, 0);
  plsfont(PL_FCI_SANS, -1, -1);
  plinit();
  viridis();
  pladv(0);
  PLFLT x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  plgspa(&x0, &x1, &y0, &y1);
  g_px_per_mm = x1 > x0 ? w / (x1 - x0) : 1;
  return g_failure;
}

void new_page() { pladv(0); }

void draw_panel(const PanelPlan& plan, const PanelData& d, const Axis& x, const Axis& y, bool yflip,
                const Axis& bar, double w, double h) {
  shade(plan.plot, w, h, d.xs, d.ys, d.z, d.edges, x.lo, x.hi, yflip ? y.hi : y.lo,
        yflip ? y.lo : y.hi);
  // The colour bar: a column whose value is its height.
  {
    const std::vector<double> bx = {0, 1}, by = {bar.lo, bar.hi};
    const std::vector<double> bz = {bar.lo, bar.lo, bar.hi, bar.hi};
    shade(plan.bar, w, h, bx, by, bz, d.edges, 0, 1, bar.lo, bar.hi);
  }
  // Frames, ticks and text in page pixels, y down.
  plvpor(0, 1, 0, 1);
  plwind(0, w, h, 0);
  plcol0(1);
  plwidth(std::max(1.0, w / 2400));
  for (const Line& l : plan.lines) pljoin(l.x0, l.y0, l.x1, l.y1);
  for (const Text& t : plan.texts) {
    if (t.text.empty()) continue;
    plschr(t.size / (g_px_per_mm * kEmPerHeight), 1.0);
    if (t.up) {
      plptex(t.x, t.y, 0, -1, t.just, plain(t.text).c_str());
    } else {
      plptex(t.x, t.y, 1, 0, t.just, plain(t.text).c_str());
    }
  }
}

std::string end_picture() {
  plend();
  return g_failure;
}

}  // namespace recplot
