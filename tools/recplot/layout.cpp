// recplot's page layout (see layout.h).
#include "layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace recplot {

namespace {

// DejaVu Sans advance widths, em (its units per em are 2048).
double char_width(unsigned char c) {
  static const char* const kDigits = "0123456789";
  if (std::char_traits<char>::find(kDigits, 10, static_cast<char>(c)) != nullptr) return 0.637;
  static const double upper[26] = {0.684, 0.686, 0.698, 0.771, 0.632, 0.575, 0.775, 0.752, 0.295,
                                   0.295, 0.656, 0.557, 0.863, 0.748, 0.787, 0.603, 0.787, 0.695,
                                   0.635, 0.611, 0.732, 0.684, 0.989, 0.685, 0.611, 0.685};
  static const double lower[26] = {0.613, 0.635, 0.550, 0.635, 0.615, 0.352, 0.635, 0.634, 0.278,
                                   0.278, 0.579, 0.278, 0.974, 0.634, 0.612, 0.635, 0.635, 0.411,
                                   0.521, 0.392, 0.634, 0.592, 0.818, 0.592, 0.592, 0.525};
  if (c >= 'A' && c <= 'Z') return upper[c - 'A'];
  if (c >= 'a' && c <= 'z') return lower[c - 'a'];
  switch (c) {
    case ' ':
    case '.':
    case ',':
      return 0.318;
    case '-':
      return 0.361;
    case '(':
    case ')':
      return 0.391;
    case '|':
    case '/':
    case '\\':
    case ':':
    case ';':
      return 0.337;
    case '_':
      return 0.5;
    case '+':
    case '=':
    case '#':
      return 0.838;
    default:
      return c >= 0x80 ? 0.5 : 1.0;  // UTF-8 bytes: every character has 2 or more
  }
}

// A text's extent from its reference point, em: what the glyphs of DejaVu
// Sans reach above the middle of the capitals and below it (descenders).
constexpr double kAbove = 0.42, kBelow = 0.62;

// Gaps of the layout, in units of the panel's font size.
constexpr double kPad = 0.4;        // around the panel's share of the page
constexpr double kTitleGap = 0.8;   // title to the box (the colour bar's top label goes in it)
constexpr double kTick = 0.35;      // tick marks, inward
constexpr double kLabelGap = 0.45;  // box to its tick labels
constexpr double kNameGap = 0.6;    // tick labels to the axis name
constexpr double kBarGap = 0.8;     // box to the colour bar
constexpr double kBarWidth = 0.9;
constexpr double kMinBox = 3.0;  // the data box at least this many font sizes each way

double tick_spacing_y(double f) { return 1.5 * f; }

// 1 -> 2 -> 5 -> 10 -> 20 ...
double next_round_step(double k) {
  const double p = std::pow(10.0, std::floor(std::log10(k) + 1e-9));
  const double m = k / p;
  return (m < 1.5 ? 2 : m < 3.5 ? 5 : 10) * p;
}

}  // namespace

double text_width(std::string_view text) {
  double w = 0;
  for (char c : text) w += char_width(static_cast<unsigned char>(c));
  return w;
}

double round_step(double span, int most) {
  if (!(span > 0) || !std::isfinite(span) || most < 1) return 1.0;
  double p = std::pow(10.0, std::floor(std::log10(span / most)));
  for (;;) {
    for (double m : {1.0, 2.0, 5.0}) {
      if (span / (m * p) <= most + 1e-9) return m * p;
    }
    p *= 10;
  }
}

std::vector<double> multiples(double lo, double hi, double step) {
  std::vector<double> v;
  if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi)) return v;
  const double eps = 1e-9 * step;
  const double first = std::ceil((lo - eps) / step), last = std::floor((hi + eps) / step);
  if (!(last - first < 10000)) return v;  // a step too small for the range: no ticks
  for (double k = first; k <= last; ++k) v.push_back(k * step == 0 ? 0.0 : k * step);
  return v;
}

std::string tick_text(double value, double step) {
  char buf[64];
  const double mag = std::max(std::fabs(value), step);
  const int k = static_cast<int>(std::floor(std::log10(step) + 1e-9));
  if (mag >= 1e-4 && mag < 1e7 && step >= 1e-6) {
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, -k), value);
  } else {
    const int e = static_cast<int>(std::floor(std::log10(mag) + 1e-9));
    std::snprintf(buf, sizeof buf, "%.*e", std::clamp(e - k, 0, 16), value);
  }
  std::string s = buf;
  if (s == "-0" || s.find_first_not_of("-0.") == std::string::npos) {
    if (s.front() == '-') s.erase(0, 1);  // no "-0"
  }
  return s;
}

void value_ticks(Axis& a, double room, double spacing) {
  a.at.clear();
  a.labels.clear();
  const double lo = std::min(a.lo, a.hi), hi = std::max(a.lo, a.hi);
  int most = std::max(1, static_cast<int>(room / spacing));
  for (; most >= 1; --most) {
    const double step = round_step(hi - lo, most);
    std::vector<double> at = multiples(lo, hi, step);
    if (static_cast<double>(at.size()) * spacing <= room + spacing || most == 1) {
      a.at = at;
      for (double v : at) a.labels.push_back(tick_text(v, step));
      break;
    }
  }
}

void degree_ticks(Axis& a, double room, double spacing) {
  const double lo = std::min(a.lo, a.hi), hi = std::max(a.lo, a.hi);
  if (hi - lo >= 30) {
    for (double step : {10.0, 15.0, 30.0, 45.0, 60.0, 90.0}) {
      const std::vector<double> at = multiples(lo, hi, step);
      if (at.size() >= 2 && static_cast<double>(at.size()) * spacing <= room + spacing) {
        a.at = at;
        a.labels.clear();
        for (double v : at) a.labels.push_back(tick_text(v, 1));
        return;
      }
    }
  }
  value_ticks(a, room, spacing);
}

void log_ticks(Axis& a, double room, double spacing) {
  a.at.clear();
  a.labels.clear();
  const double lo = std::min(a.lo, a.hi), hi = std::max(a.lo, a.hi);
  const double span = hi - lo;
  for (const std::vector<double>& mant :
       {std::vector<double>{1, 2, 5}, std::vector<double>{1, 3}, std::vector<double>{1}}) {
    std::vector<double> at;
    std::vector<std::string> labels;
    for (double e = std::floor(lo) - 1; e <= std::ceil(hi) + 1 && at.size() < 1000; ++e) {
      for (double m : mant) {
        const double v = m * std::pow(10.0, e);
        const double l = std::log10(v);
        if (l < lo - 1e-9 || l > hi + 1e-9) continue;
        // Neighbours must lie `spacing` apart along the axis.
        if (!at.empty() && (l - at.back()) / span * room < spacing) continue;
        at.push_back(l);
        labels.push_back(tick_text(v, std::pow(10.0, std::floor(e))));
      }
    }
    if (at.size() >= 2 || span == 0) {
      if (static_cast<double>(at.size()) * spacing <= room + spacing) {
        a.at = at;
        a.labels = labels;
        return;
      }
    }
  }
  // Within less than a decade: round values of the pressures themselves.
  Axis v{std::pow(10.0, lo), std::pow(10.0, hi), {}, {}};
  value_ticks(v, room, spacing);
  for (std::size_t i = 0; i < v.at.size(); ++i) {
    if (!(v.at[i] > 0)) continue;
    a.at.push_back(std::log10(v.at[i]));
    a.labels.push_back(v.labels[i]);
  }
}

std::string decade_text(int e) {
  if (e >= -3 && e <= 4) return tick_text(std::pow(10.0, e), std::pow(10.0, std::min(e, 0)));
  char buf[16];
  std::snprintf(buf, sizeof buf, "1e%+03d", e);
  return buf;
}

void decade_ticks(Axis& a, double room, double spacing) {
  a.at.clear();
  a.labels.clear();
  const double lo = std::min(a.lo, a.hi), hi = std::max(a.lo, a.hi);
  const double first = std::ceil(lo - 1e-9), last = std::floor(hi + 1e-9);
  if (!(last >= first) || last - first > 10000) {
    log_ticks(a, room, spacing);
    return;
  }
  for (double k = 1;; k = next_round_step(k)) {
    const double n = std::floor((last - first) / k) + 1;
    if (n * spacing <= room + spacing || n <= 2) {
      for (double e = std::ceil(first / k) * k; e <= last; e += k) {
        a.at.push_back(e);
        a.labels.push_back(decade_text(static_cast<int>(e)));
      }
      if (a.at.empty()) {
        a.at.push_back(first);
        a.labels.push_back(decade_text(static_cast<int>(first)));
      }
      return;
    }
  }
}

void index_ticks(Axis& a, const std::vector<std::int64_t>& values, double room, double spacing,
                 const std::vector<std::string>* labels) {
  const auto label = [&](std::size_t i) {
    return labels != nullptr && i < labels->size() ? (*labels)[i] : std::to_string(values[i]);
  };
  a.at.clear();
  a.labels.clear();
  const double n = static_cast<double>(values.size());
  if (values.empty()) return;
  const double per = n > 1 ? room / (n - 1) : room;  // pixels from one index to the next
  std::int64_t k = 1;
  while (static_cast<double>(k) * per < spacing && k < static_cast<std::int64_t>(values.size())) {
    k = static_cast<std::int64_t>(round_step(static_cast<double>(k) * 2, 1));
  }
  // Consecutive values (wave numbers): ticks at their multiples of k.
  bool consecutive = true;
  for (std::size_t i = 1; i < values.size() && consecutive; ++i) {
    consecutive = values[i] == values[i - 1] + 1;
  }
  if (consecutive && k > 1) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] % k != 0) continue;
      a.at.push_back(static_cast<double>(i));
      a.labels.push_back(label(i));
    }
    if (a.at.size() >= 2) return;
    a.at.clear();
    a.labels.clear();
  }
  for (std::size_t i = 0; i < values.size(); i += static_cast<std::size_t>(k)) {
    a.at.push_back(static_cast<double>(i));
    a.labels.push_back(label(i));
  }
}

Box Text::box() const {
  const double w = text_width(text) * size;
  const double b0 = -just * w, b1 = (1 - just) * w;  // along the text
  if (!up) return {x + b0, y - kAbove * size, x + b1, y + kBelow * size};
  // Reading upward: along the text is up the page, its top to the left.
  return {x - kAbove * size, y - b1, x + kBelow * size, y - b0};
}

Grid choose_grid(int n, double w, double h) {
  Grid best;
  if (n <= 1) return best;
  double score = INFINITY;
  for (int c = 1; c <= n; ++c) {
    const int r = (n + c - 1) / c;
    if ((r - 1) * c >= n) continue;  // a whole row empty
    double s;
    if (w <= 0 || h <= 0) {
      s = std::fabs(c - r) + 0.01 * (r - c);  // square, a column more than a row when uneven
    } else {
      const double aspect = (w / c) / (h / r);
      s = std::fabs(std::log(aspect / (4.0 / 3.0))) + 0.001 * (c * r - n);
    }
    if (s < score) {
      score = s;
      best = {c, r};
    }
  }
  return best;
}

double position(const Axis& a, double v, double p0, double p1) {
  if (a.hi == a.lo) return (p0 + p1) / 2;
  return p0 + (v - a.lo) / (a.hi - a.lo) * (p1 - p0);
}

namespace {

void ticks_for(const AxisSpec& s, double room, double spacing) {
  if (s.index != nullptr) {
    index_ticks(*s.axis, *s.index, room, spacing, s.index_labels);
  } else if (s.fixed) {
    (void)room, (void)spacing;  // as given
  } else if (s.decades) {
    decade_ticks(*s.axis, room, spacing);
  } else if (s.degrees) {
    degree_ticks(*s.axis, room, spacing);
  } else if (s.log) {
    log_ticks(*s.axis, room, spacing);
  } else {
    value_ticks(*s.axis, room, spacing);
  }
}

double widest(const Axis& a) {
  double w = 0;
  for (const std::string& s : a.labels) w = std::max(w, text_width(s));
  return w;
}

// `t` at size `size`, shrunk down to 0.6 of it and then cut with "..." to
// fit `room` pixels.
Text fitted(std::string t, double size, double room) {
  double s = size;
  if (text_width(t) * s > room) s = std::max(0.6 * size, room / std::max(text_width(t), 1e-9));
  while (text_width(t) * s > room && t.size() > 3) {
    t.erase(t.size() - 4);
    // Never cut inside a UTF-8 sequence.
    while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
    if (!t.empty() && static_cast<unsigned char>(t.back()) >= 0xC0) t.pop_back();
    t += "...";
  }
  Text r;
  r.text = t;
  r.size = s;
  return r;
}

std::optional<PanelPlan> try_font(double f, const Grid& g, int col, int row, double w, double h,
                                  const PanelText& t, AxisSpec x, AxisSpec y, AxisSpec bar) {
  PanelPlan p;
  const double cw = w / g.cols, ch = h / g.rows;
  p.cell = {col * cw, row * ch, (col + 1) * cw, (row + 1) * ch};
  const double pad = kPad * f;
  const double tf = 1.1 * f;  // title font
  const double line = (kAbove + kBelow);

  // Rows from the top: title, gap, box; from the bottom: the axis name,
  // the tick labels, the gap to the box.
  const double title_bottom = p.cell.y0 + pad + line * tf;
  p.plot.y0 = title_bottom + kTitleGap * f;
  const double name_top = p.cell.y1 - pad - line * f;
  const double xlab_top = name_top - kNameGap * f - line * f;
  // The lowest level label and the colour bar's lowest reach below the
  // box's bottom edge, the first and last latitude labels beyond its
  // sides: the latitude labels keep a row of their own.
  p.plot.y1 = xlab_top - (kBelow + 0.1) * f;
  const double box_h = p.plot.y1 - p.plot.y0;
  if (box_h < kMinBox * f) return std::nullopt;
  ticks_for(y, box_h, tick_spacing_y(f));
  ticks_for(bar, box_h, tick_spacing_y(f));
  const double ly = widest(*y.axis) * f, lb = widest(*bar.axis) * f;

  p.plot.x0 = p.cell.x0 + pad + line * f + kNameGap * f + ly + kLabelGap * f;
  const double bar_name_x0 = p.cell.x1 - pad - line * f;
  const double bar_lab_x0 = bar_name_x0 - kNameGap * f - lb;
  p.bar.x1 = bar_lab_x0 - kLabelGap * f;
  p.bar.x0 = p.bar.x1 - kBarWidth * f;
  p.plot.x1 = p.bar.x0 - kBarGap * f;
  p.bar.y0 = p.plot.y0;
  p.bar.y1 = p.plot.y1;
  const double box_w = p.plot.x1 - p.plot.x0;
  if (box_w < kMinBox * f) return std::nullopt;
  // Latitude labels a label's width and a font size apart.
  {
    Axis probe = *x.axis;
    ticks_for(x, box_w, 2 * f);
    double lw = widest(*x.axis) * f;
    *x.axis = probe;
    ticks_for(x, box_w, lw + 1.2 * f);
    lw = widest(*x.axis) * f;
    if (lw > box_w) return std::nullopt;
  }

  // The title over the panel's share, the axis names under and beside the
  // box, the colour bar's name at the right.
  Text title = fitted(t.title, tf, p.cell.x1 - p.cell.x0 - 2 * pad);
  title.x = (p.cell.x0 + p.cell.x1) / 2;
  title.y = p.cell.y0 + pad + kAbove * tf;
  p.texts.push_back(title);
  Text xn = fitted(t.xname, f, p.cell.x1 - p.cell.x0 - 2 * pad);
  xn.x =
      std::clamp((p.plot.x0 + p.plot.x1) / 2, p.cell.x0 + pad + text_width(xn.text) * xn.size / 2,
                 p.cell.x1 - pad - text_width(xn.text) * xn.size / 2);
  xn.y = name_top + kAbove * f;
  p.texts.push_back(xn);
  Text yn = fitted(t.yname, f, box_h);
  yn.up = true;
  yn.x = p.cell.x0 + pad + kAbove * f;
  yn.y = (p.plot.y0 + p.plot.y1) / 2;
  p.texts.push_back(yn);
  Text bn = fitted(t.barname, f, box_h);
  bn.up = true;
  bn.x = bar_name_x0 + kAbove * f;
  bn.y = yn.y;
  p.texts.push_back(bn);

  // Frames, ticks (inward, so that they never reach a label) and labels.
  auto frame = [&](const Box& b) {
    p.lines.push_back({b.x0, b.y0, b.x1, b.y0});
    p.lines.push_back({b.x1, b.y0, b.x1, b.y1});
    p.lines.push_back({b.x1, b.y1, b.x0, b.y1});
    p.lines.push_back({b.x0, b.y1, b.x0, b.y0});
  };
  frame(p.plot);
  frame(p.bar);
  const double tick = kTick * f;
  for (std::size_t i = 0; i < x.axis->at.size(); ++i) {
    const double px = position(*x.axis, x.axis->at[i], p.plot.x0, p.plot.x1);
    p.lines.push_back({px, p.plot.y1, px, p.plot.y1 - tick});
    p.lines.push_back({px, p.plot.y0, px, p.plot.y0 + tick});
    Text l;
    l.text = x.axis->labels[i];
    l.size = f;
    l.x = px;
    l.y = xlab_top + kAbove * f;
    p.texts.push_back(l);
  }
  auto vertical = [&](const AxisSpec& s, double bx0, double bx1, double tl, bool left) {
    for (std::size_t i = 0; i < s.axis->at.size(); ++i) {
      const double py = s.flip ? position(*s.axis, s.axis->at[i], p.plot.y0, p.plot.y1)
                               : position(*s.axis, s.axis->at[i], p.plot.y1, p.plot.y0);
      p.lines.push_back({bx0, py, bx0 + tl, py});
      p.lines.push_back({bx1, py, bx1 - tl, py});
      Text l;
      l.text = s.axis->labels[i];
      l.size = f;
      l.just = left ? 1.0 : 0.0;
      l.x = left ? bx0 - kLabelGap * f : bx1 + kLabelGap * f;
      l.y = py;
      p.texts.push_back(l);
    }
  };
  vertical(y, p.plot.x0, p.plot.x1, tick, true);
  vertical(bar, p.bar.x0, p.bar.x1, 0.3 * f, false);
  return p;
}

}  // namespace

std::optional<PanelPlan> lay_out(const Grid& g, int col, int row, double w, double h,
                                 const PanelText& t, AxisSpec x, AxisSpec y, AxisSpec bar) {
  const double cw = w / g.cols, ch = h / g.rows;
  double f = std::min({cw / 34, ch / 25, 40.0});
  for (; f >= kMinFont; f *= 0.92) {
    if (auto p = try_font(f, g, col, row, w, h, t, x, y, bar)) return p;
  }
  return std::nullopt;
}

}  // namespace recplot
