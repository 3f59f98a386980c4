// The grid record's text: lines "key: value", written and read here only,
// so that the writer (nc2four) and the readers (rec2nc, recplot) agree.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "jobenv/machtyp.h"
#include "recformat/format.h"
#include "recgrid.h"

namespace recgrid {

// The text is the shortest decimal that reads back as the same double (0.1 gives "0.1", not 17
// digits), so values survive the trip through number(). No double needs more than 24 characters in
// this form, so 32 are enough.
std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

bool number(std::string_view text, double& v) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up: "1.5x" stops at the x and is refused, as is an empty text.
  // from_chars also accepts "inf" and "nan", which isfinite turns away.
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(v);
}

// The '\r' is dropped so that lines ending in CR LF read like those ending in LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// "F UNITS": the factor, then the rest.
bool factor_and_units(std::string_view value, double& f, std::string& units) {
  // Without a space sp is npos, so substr takes the whole value as the factor and the units stay
  // empty. "0.5 days since 1900-01-01" gives 0.5 and "days since 1900-01-01".
  const std::size_t sp = value.find(' ');
  if (!number(value.substr(0, sp), f) || f <= 0) return false;
  units = sp == std::string_view::npos ? "" : std::string(trim(value.substr(sp)));
  return true;
}

}  // namespace

std::string grid_text(const GridText& g) {
  std::string t;
  const auto line = [&t](std::string_view key, std::string_view value) {
    t.append(key).append(": ").append(value).append("\n");
  };
  line("grid", std::to_string(g.version));
  if (!g.source.empty()) line("source", g.source);
  line("lat_kind", g.lat_kind);
  line("lat_order", g.north_south ? "north-south" : "south-north");
  std::string lat;
  for (const double v : g.lat) lat.append(lat.empty() ? "" : " ").append(shortest(v));
  line("lat", lat);
  if (!g.lon.empty()) line("lon", g.lon);
  // A factor is written only along with its units; without them the reader keeps the defaults of
  // GridText.
  if (!g.level_units.empty()) line("level", shortest(g.level_factor) + " " + g.level_units);
  if (!g.step_units.empty()) line("step", shortest(g.step_factor) + " " + g.step_units);
  if (!g.calendar.empty()) line("calendar", g.calendar);
  // Blanks fill the text up to whole words of 8 characters: for 61 characters, -61 & 7 is 3,
  // making 64. The reader's loop ends at such a blank tail.
  t.append(-t.size() & 7, ' ');
  return t;
}

// Keys may come in any order and unknown ones are skipped. On failure g keeps what was read before
// the faulty line.
bool parse_grid_text(std::string_view text, GridText& g, std::string& why) {
  g = GridText{};
  bool have_lat = false;
  int line_no = 0;
  while (!trim(text).empty()) {
    ++line_no;
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Only the first colon divides the line, so a value may hold colons itself, as in a time of
    // day.
    const std::size_t colon = line.find(':');
    const std::string fault = "line " + std::to_string(line_no) + ": ";
    if (colon == std::string_view::npos) {
      why = fault + "no \"key: value\"";
      return false;
    }
    const std::string_view key = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
    if (key == "grid") {
      double v = 0;
      if (!number(value, v) || v != 1) {
        why = fault + "a grid record of version " + std::string(value) + ", not 1";
        return false;
      }
    } else if (key == "source") {
      g.source = value;
    } else if (key == "lat_kind") {
      g.lat_kind = value;
    } else if (key == "lat_order") {
      if (value != "north-south" && value != "south-north") {
        why = fault + "lat_order is north-south or south-north";
        return false;
      }
      g.north_south = value == "north-south";
    } else if (key == "lat") {
      std::string_view rest = value;
      while (!rest.empty()) {
        const std::size_t sp = rest.find(' ');
        double v = 0;
        if (!number(rest.substr(0, sp), v) || v < -90 || v > 90) {
          why = fault + "\"" + std::string(rest.substr(0, sp)) + "\" is no latitude";
          return false;
        }
        g.lat.push_back(v);
        // trim drops the blanks before the next number, so several spaces between latitudes do no
        // harm.
        rest = sp == std::string_view::npos ? std::string_view() : trim(rest.substr(sp));
      }
      have_lat = !g.lat.empty();
    } else if (key == "lon") {
      g.lon = value;
    } else if (key == "level") {
      if (!factor_and_units(value, g.level_factor, g.level_units)) {
        why = fault + "level is a factor above 0 and the units";
        return false;
      }
    } else if (key == "step") {
      if (!factor_and_units(value, g.step_factor, g.step_units)) {
        why = fault + "step is a factor above 0 and the units";
        return false;
      }
    } else if (key == "calendar") {
      g.calendar = value;
    }
  }
  if (!have_lat) {
    why = "no latitude (a line \"lat: ...\")";
    return false;
  }
  return true;
}

// A false with why left empty means that this is no grid record at all; with why set, it is one
// that cannot be used. scan_taking words its fault by this difference.
bool read_grid_record(std::span<const std::int64_t> ibuf, GridText& g, std::string& why) {
  why.clear();
  if (ibuf.size() < recformat::kLabelWords || ibuf[recformat::kKind] != recformat::kChar ||
      ibuf[recformat::kName] != nc4to8(kGridName) || ibuf[recformat::kNpack] < -1 ||
      ibuf[recformat::kNpack] > 1) {
    return false;
  }
  const std::int64_t dim1 = ibuf[recformat::kDim1], dim2 = ibuf[recformat::kDim2];
  const auto room = static_cast<std::int64_t>(ibuf.size() - recformat::kLabelWords);
  // Dividing room avoids forming a product that could overflow: with room 10 and dim2 3, dim1 may
  // be 3 at most. Past this check dim1 * dim2 is within the words read.
  if (dim1 < 0 || dim2 < 0 || (dim2 != 0 && dim1 > room / dim2)) {
    why = "the grid record holds more words than were read";
    return false;
  }
  return parse_grid_text(record_text(ibuf, dim1 * dim2), g, why);
}

}  // namespace recgrid
