// recplot's drawing with PLplot (see draw.h).
#include "draw.h"

#include <plplot/plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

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

// Cells of one colour merged into rectangles [c0, c1) x [r0, r1): runs
// along each row, then a run continued by the same run in the next row.
struct Rect {
  std::size_t c0, c1, r0, r1;
  int band;
};
std::vector<Rect> merged(const std::vector<int>& band, std::size_t cols, std::size_t rows) {
  std::vector<Rect> done, open, next;
  for (std::size_t r = 0; r < rows; ++r) {
    next.clear();
    std::size_t k = 0;  // open runs are in column order
    for (std::size_t c = 0; c < cols;) {
      const int b = band[r * cols + c];
      std::size_t e = c + 1;
      while (e < cols && band[r * cols + e] == b) ++e;
      if (b >= 0) {
        while (k < open.size() && open[k].c0 < c) done.push_back(open[k++]);
        if (k < open.size() && open[k].c0 == c && open[k].c1 == e && open[k].band == b) {
          Rect g = open[k++];
          g.r1 = r + 1;
          next.push_back(g);
        } else {
          next.push_back({c, e, r, r + 1, b});
        }
      }
      c = e;
    }
    while (k < open.size()) done.push_back(open[k++]);
    open.swap(next);
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

Format g_format = Format::png;
std::FILE* g_file = nullptr;
double g_page_h = 0;

// Filled rectangles in page pixels (y down), one colour each: through
// PLplot for PNG and PDF (edges on whole pixels, so that neighbours meet
// without a seam), written into the SVG directly as one path a colour
// (PLplot's SVG device writes some 300 bytes a rectangle).
struct Fill {
  double x0, y0, x1, y1;
  Rgb c;
};
void fill_all(const std::vector<Fill>& fills) {
  if (g_format == Format::svg) {
    std::vector<std::pair<std::uint32_t, std::string>> paths;
    char buf[160];
    for (const Fill& f : fills) {
      const std::uint32_t key = std::uint32_t{f.c.r} << 16 | std::uint32_t{f.c.g} << 8 | f.c.b;
      auto it =
          std::find_if(paths.begin(), paths.end(), [&](const auto& p) { return p.first == key; });
      if (it == paths.end()) {
        paths.emplace_back(key, std::string());
        it = paths.end() - 1;
      }
      std::snprintf(buf, sizeof buf, "M%.6g %.6gH%.6gV%.6gH%.6gz", f.x0, f.y0, f.x1, f.y1, f.x0);
      it->second += buf;
    }
    // PLplot's drawing is flipped (y up) within its group: flipped back.
    std::fprintf(g_file,
                 "<g transform=\"matrix(1 0 0 -1 0 %.6g)\" shape-rendering=\"crispEdges\">\n",
                 g_page_h);
    for (const auto& [key, d] : paths) {
      std::fprintf(g_file, "<path fill=\"#%06x\" d=\"%s\"/>\n", static_cast<unsigned>(key),
                   d.c_str());
    }
    std::fprintf(g_file, "</g>\n");
    return;
  }
  for (const Fill& f : fills) {
    plscol0(15, f.c.r, f.c.g, f.c.b);
    plcol0(15);
    PLFLT xs[4] = {f.x0, f.x1, f.x1, f.x0}, ys[4] = {f.y0, f.y0, f.y1, f.y1};
    if (g_format == Format::png) {
      for (PLFLT& v : xs) v = std::round(v);
      for (PLFLT& v : ys) v = std::round(v);
    }
    plfill(4, xs, ys);
  }
}

}  // namespace

std::string begin_picture(Format format, std::FILE* file, double w, double h) {
  g_failure.clear();
  plsexit(on_exit);
  plsabort(on_abort);
  plsdev(format == Format::png ? "pngcairo" : format == Format::svg ? "svg" : "pdfcairo");
  // PNG: fills without anti-aliasing, so that cells meet without a seam or
  // a blend (the lines are all along the axes; text stays smooth).
  if (format == Format::png) plsetopt("drvopt", "graphics_anti_aliasing=1");
  plsfile(file);
  g_format = format;
  g_file = file;
  g_page_h = h;
  plspage(0, 0, static_cast<PLINT>(w), static_cast<PLINT>(h), 0, 0);
  plscolbg(255, 255, 255);
  plscol0(0, 255, 255, 255);
  plscol0(1, 0, 0, 0);
  plsfont(PL_FCI_SANS, -1, -1);
  plinit();
  pladv(0);
  PLFLT x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  plgspa(&x0, &x1, &y0, &y1);
  g_px_per_mm = x1 > x0 ? w / (x1 - x0) : 1;
  return g_failure;
}

void new_page() { pladv(0); }

void draw_panel(const PanelPlan& plan, const PanelData& d, const Scale& scale, const Axis& x,
                const Axis& y, bool yflip, const Axis& bar, double w, double h) {
  plvpor(0, 1, 0, 1);
  plwind(0, w, h, 0);
  const std::size_t cols = d.xe.size() - 1, rows = d.ye.size() - 1;
  std::vector<int> band(cols * rows);
  for (std::size_t i = 0; i < band.size(); ++i) band[i] = scale.band(d.z[i]);
  std::vector<Fill> fills;
  const Box& b = plan.plot;
  auto px = [&](double v) { return std::clamp(position(x, v, b.x0, b.x1), b.x0, b.x1); };
  auto py = [&](double v) {
    return std::clamp(yflip ? position(y, v, b.y0, b.y1) : position(y, v, b.y1, b.y0), b.y0, b.y1);
  };
  for (const Rect& r : merged(band, cols, rows)) {
    fills.push_back(
        {px(d.xe[r.c0]), py(d.ye[r.r0]), px(d.xe[r.c1]), py(d.ye[r.r1]), scale.colour(r.band)});
  }
  // The colour bar: a band a colour, its value upward.
  const Box& cb = plan.bar;
  for (std::size_t i = 0; i + 1 < scale.edges.size(); ++i) {
    fills.push_back({cb.x0, position(bar, scale.edges[i + 1], cb.y1, cb.y0), cb.x1,
                     position(bar, scale.edges[i], cb.y1, cb.y0),
                     scale.colour(static_cast<int>(i))});
  }
  fill_all(fills);
  // Frames, ticks and text in page pixels, y down.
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
