// nc2four: a gridded field of a netCDF file to "FOUR" records, the input of
// wavamp and fourstat.
//
//   nc2four IN.nc OUT.rec --var=NAME [--lm=N] [--name=XXXX] [--lev-scale=F]
//           [--step-length=L] [--missing=refuse|nan] [-b|-l] [--force]
//
// The variable's last two dimensions are latitude and longitude; before
// them at most a time and a level dimension. For every time (streaming:
// one latitude-longitude slab in memory at a time) and level, one "FOUR"
// record of lm waves by the file's rows: the coefficients
//   F_m = (1/N) sum_k f(lon_k) exp(-i m lon_k)
// of each row (numpy's rfft(f)/N for a grid starting at 0 degrees east,
// multiplied by exp(-i m lon_0) otherwise), so that the field is F_0 + sum
// 2 Re(F_m exp(i m lon)) and wavamp's twice-the-modulus is the wave's
// amplitude; the phase is referred to 0 degrees east. A repeated cyclic
// column is dropped; longitudes of uneven steps, or not covering the
// circle, are refused. Packed values (scale_factor, add_offset) are
// unpacked; a row holding a missing value (_FillValue, missing_value,
// valid_min/valid_max/valid_range, NaN) is refused, or with --missing=nan
// its coefficients written as NaN. The rows stay as the file has them; a
// "CHAR" record "GRID" in front of the records says their latitudes,
// kind and order, and how the level and step words map to the file's
// levels and times (recgrid.h: grid_text).
#include <fcntl.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_fft_real.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "classic.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "recfile/field.h"
#include "recformat/format.h"
#include "recformat/label.h"
#include "recgrid.h"
#include "recio/writer.h"
#include "toolkit.h"

namespace {

// wavamp's storage: the data words of a record, the latitudes of its
// cross-sections, the levels and the coefficients of a set.
constexpr std::int64_t kMaxData = 12672;
constexpr std::int64_t kMaxLat = 193;
constexpr std::int64_t kMaxLev = 100;
constexpr std::int64_t kMaxSet = 633600;

std::array<std::int64_t, recformat::kLabelWords + kMaxData> ibuf;

constexpr unitio::ProgramHelp kHelp{
    "nc2four",
    "usage: nc2four IN.nc OUT.rec --var=NAME [--lm=N] [--name=XXXX] [--lev-scale=F] "
    "[--step-length=L] [--missing=refuse|nan] [-b|-l] [--force]",
    "Writes the variable NAME of the netCDF file IN.nc, a field on a latitude-\n"
    "longitude grid, as \"FOUR\" records to OUT.rec: for every time and level\n"
    "one record of the coefficients rfft/N along each row (the phase referred\n"
    "to 0 degrees east), waves 0 to N-1, the rows as the file has them, after\n"
    "a \"CHAR\" record GRID that names the latitudes, the levels and the times.\n"
    "\n"
    "  --var=NAME         the variable (required)\n"
    "  --lm=N             waves 0 to N-1 (default: every wave the grid resolves\n"
    "                     below its last, the Nyquist wave)\n"
    "  --name=XXXX        the records' field name (default: the variable's first\n"
    "                     four characters, in capitals)\n"
    "  --lev-scale=F      the level word counts units of F hPa (F of the level's\n"
    "                     units when they are no pressure); default 1\n"
    "  --step-length=L    the step word counts steps of L: 6h, 30min, 1d, 3600s,\n"
    "                     or a number in the time's own units (default 1 of them)\n"
    "  --missing=refuse   a row with a missing value ends the run (default);\n"
    "          =nan       its coefficients are written as NaN\n"
    "  -b, -l             OUT big-endian or little-endian\n"
    "  --force            replace OUT even when it is not a record file\n"
    "\n"
    "OUT is written under a temporary name beside it and takes its name only\n"
    "when whole. Exit status 0; 2 for a wrong argument, an input refused (the\n"
    "reason named) or a failed write, OUT then as it was. See nc2four(1).\n"};

enum { kVar = 1, kLm, kFieldName, kLevScale, kStepLength, kMissing, kForce };
constexpr toolkit::Option kOptions[] = {
    toolkit::kByteOrderOptions[0],
    toolkit::kByteOrderOptions[1],
    {.id = kVar, .name = "var", .value = true},
    {.id = kLm, .name = "lm", .value = true},
    {.id = kFieldName, .name = "name", .value = true},
    {.id = kLevScale, .name = "lev-scale", .value = true},
    {.id = kStepLength, .name = "step-length", .value = true},
    {.id = kMissing, .name = "missing", .value = true},
    {.id = kForce, .name = "force"},
};
constexpr toolkit::Tool kTool{kHelp, kOptions};

struct Settings {
  std::string in, out, var, name;
  double step_number = 0;   // --step-length: 0 for none
  double step_seconds = 0;  // its unit in seconds; 0: the time's own units
  std::int64_t lm = -1;     // -1: the default
  double lev_scale = 1.0;
  bool nan_rows = false, force = false;
  char order = 0;
};

// The seconds of a time unit ("hours", "h", ...), 0 for none known.
double unit_seconds(std::string_view u) {
  struct Unit {
    std::string_view names[4];
    double seconds;
  };
  static constexpr Unit kUnits[] = {{{"seconds", "second", "s", "sec"}, 1.0},
                                    {{"minutes", "minute", "min", "mins"}, 60.0},
                                    {{"hours", "hour", "h", "hr"}, 3600.0},
                                    {{"days", "day", "d", ""}, 86400.0}};
  for (const Unit& unit : kUnits) {
    for (std::string_view n : unit.names) {
      if (!n.empty() && u == n) return unit.seconds;
    }
  }
  return 0.0;
}

// A step length: a number above 0, then a time unit or nothing (the time's
// own units, seconds 0).
bool parse_length(std::string_view text, double& number, double& seconds) {
  std::size_t at = 0;
  while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) ++at;
  std::string_view unit = text.substr(at);
  while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
  double n = 0;
  if (at == 0 || !toolkit::parse_real(text.substr(0, at), n) || n <= 0) return false;
  const double sec = unit.empty() ? 0.0 : unit_seconds(unit);
  if (!unit.empty() && sec == 0) return false;
  number = n;
  seconds = sec;
  return true;
}

Settings parse(int argc, char** argv) {
  Settings s;
  int files = 0;
  for (const toolkit::Arg& a : toolkit::start(kTool, argc, argv)) {
    if (toolkit::note_byte_order(a, s.order)) continue;
    const std::string arg = toolkit::shown(a.given());
    switch (a.id) {
      case kVar:
        if (a.value.empty()) toolkit::usage_error(arg + ": the variable's name");
        s.var = a.value;
        break;
      case kLm:
        if (!toolkit::parse_integer(a.value, 1, kMaxData / 2, s.lm)) {
          toolkit::usage_error(arg + ": a whole number of waves from 1 to " +
                               std::to_string(kMaxData / 2));
        }
        break;
      case kFieldName: {
        bool printable = !a.value.empty() && a.value.size() <= 4;
        for (const char c : a.value) printable = printable && c > ' ' && c <= '~';
        if (!printable) toolkit::usage_error(arg + ": a name of 1 to 4 printable characters");
        s.name = a.value;
        break;
      }
      case kLevScale:
        if (!toolkit::parse_real(a.value, s.lev_scale) || s.lev_scale <= 0) {
          toolkit::usage_error(arg + ": a number above 0 (0.1: tenths of hPa)");
        }
        break;
      case kStepLength:
        if (!parse_length(a.value, s.step_number, s.step_seconds)) {
          toolkit::usage_error(
              arg + ": a length such as 6h, 30min, 1d, 3600s, or a number in the time's units");
        }
        break;
      case kMissing:
        if (a.value != "refuse" && a.value != "nan") {
          toolkit::usage_error(arg + ": refuse or nan");
        }
        s.nan_rows = a.value == "nan";
        break;
      case kForce:
        s.force = true;
        break;
      default:
        if (a.value.empty()) toolkit::usage_error("an empty file name");
        if (files == 2) toolkit::usage_error("a third file, \"" + arg + "\"");
        (files++ == 0 ? s.in : s.out) = a.value;
    }
  }
  if (files < 2)
    toolkit::usage_error(files == 0 ? "no input and no output file" : "no output file");
  if (s.var.empty()) toolkit::usage_error("--var=NAME names the variable");
  return s;
}

// ---------------------------------------------------------------------------
// netCDF

std::string g_in;  // the input as given, for messages

[[noreturn]] void refuse(const std::string& why) {
  toolkit::fail(toolkit::shown(g_in) + ": " + why);
}

void nc_check(int status, const std::string& what) {
  if (status != NC_NOERR) refuse(what + ": " + nc_strerror(status));
}

// Whether attribute `name` is there: false when it is absent, the run
// ended when it cannot be looked at.
bool has_att(int nc, int var, const char* name, nc_type& type, std::size_t& len) {
  const int status = nc_inq_att(nc, var, name, &type, &len);
  if (status == NC_ENOTATT) return false;
  nc_check(status, std::string("attribute ") + name);
  return true;
}

// A text attribute, "" when there is none (or it is not text).
std::string text_att(int nc, int var, const char* name) {
  nc_type type = 0;
  std::size_t len = 0;
  if (!has_att(nc, var, name, type, len) || type != NC_CHAR) return "";
  std::string s(len, '\0');
  nc_check(nc_get_att_text(nc, var, name, s.data()), std::string("attribute ") + name);
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  return s;
}

// The numbers of an attribute (none when it is absent or text).
std::vector<double> number_att(int nc, int var, const char* name) {
  nc_type type = 0;
  std::size_t len = 0;
  if (!has_att(nc, var, name, type, len) || type == NC_CHAR || type == NC_STRING || len == 0) {
    return {};
  }
  std::vector<double> v(len);
  nc_check(nc_get_att_double(nc, var, name, v.data()), std::string("attribute ") + name);
  return v;
}

struct Dim {
  int id = -1;
  std::string name;
  std::size_t len = 1;
  int coord = -1;  // its coordinate variable, -1 for none
  std::string units;
  std::vector<double> values;
};

Dim dimension(int nc, int id) {
  Dim d;
  d.id = id;
  char name[NC_MAX_NAME + 1] = {};
  nc_check(nc_inq_dim(nc, id, name, &d.len), "a dimension of the variable");
  d.name = name;
  int var = -1, ndims = 0, dimid = -1;
  if (nc_inq_varid(nc, name, &var) != NC_NOERR) return d;
  nc_check(nc_inq_varndims(nc, var, &ndims), "coordinate " + d.name);
  if (ndims == 1) nc_check(nc_inq_vardimid(nc, var, &dimid), "coordinate " + d.name);
  if (ndims == 1 && dimid == id) {
    d.coord = var;
    d.units = text_att(nc, var, "units");
    d.values.resize(d.len);
    if (d.len > 0) nc_check(nc_get_var_double(nc, var, d.values.data()), "coordinate " + d.name);
  }
  return d;
}

bool has(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

bool is_lat(const Dim& d) {
  return d.units.starts_with("degree") && (has(d.units, "north") || d.units.ends_with("_N"));
}
bool is_lon(const Dim& d) {
  return d.units.starts_with("degree") && (has(d.units, "east") || d.units.ends_with("_E"));
}
bool is_time(int nc, const Dim& d) {
  int unlimited = -1;
  nc_check(nc_inq_unlimdim(nc, &unlimited), "its unlimited dimension");
  return d.id == unlimited || has(d.units, " since ") ||
         (d.coord >= 0 && text_att(nc, d.coord, "axis") == "T") || d.name == "time";
}

// ---------------------------------------------------------------------------
// The grid

using recgrid::shortest;

// The longitudes: the columns transformed (a repeated cyclic column left
// out), the first one's longitude and the step (negative for westward).
struct Columns {
  std::size_t n = 0;
  double first = 0, step = 0;
};

Columns columns(const Dim& lon) {
  const std::vector<double>& v = lon.values;
  if (v.size() < 2)
    refuse("longitude " + lon.name + " has " + std::to_string(v.size()) + " column(s)");
  const double step = (v.back() - v.front()) / static_cast<double>(v.size() - 1);
  const double tol = 1e-4 * std::fabs(step);
  for (std::size_t k = 1; k < v.size(); ++k) {
    if (!(std::fabs(v[k] - v[k - 1] - step) <= tol)) {
      refuse("longitude " + lon.name + " has uneven steps (" + shortest(v[k - 1]) + " to " +
             shortest(v[k]) + " against " + shortest(step) +
             " on average): nc2four needs equal steps round the circle");
    }
  }
  Columns c{v.size(), v.front(), step};
  // The last column repeats the first one a circle on.
  if (std::fabs(std::fabs(v.back() - v.front()) - 360.0) <= tol * static_cast<double>(v.size())) {
    c.n = v.size() - 1;
  }
  const double cover = std::fabs(step) * static_cast<double>(c.n);
  if (!(std::fabs(cover - 360.0) <= tol * static_cast<double>(c.n))) {
    refuse("longitude " + lon.name + " covers " + shortest(cover) + " of 360 degrees (" +
           std::to_string(c.n) + " columns " + shortest(std::fabs(step)) +
           " apart): nc2four needs the whole circle");
  }
  c.step = step > 0 ? 360.0 / static_cast<double>(c.n) : -360.0 / static_cast<double>(c.n);
  return c;
}

// The latitudes' kind: Gaussian (within 1e-4 degrees of the Gaussian
// latitudes of as many rows), regular (equal steps), or other.
std::string lat_kind(const std::vector<double>& lat) {
  const std::size_t n = lat.size();
  if (n >= 2) {
    std::vector<double> g = recgrid::latitudes(static_cast<std::int64_t>(n), recgrid::Lat::gauss);
    if (lat.front() > lat.back()) std::reverse(g.begin(), g.end());
    bool gauss = true;
    for (std::size_t j = 0; j < n; ++j) gauss = gauss && std::fabs(lat[j] - g[j]) <= 1e-4;
    if (gauss) return "gaussian";
    const double step = (lat.back() - lat.front()) / static_cast<double>(n - 1);
    bool even = true;
    for (std::size_t j = 1; j < n; ++j) {
      even = even && std::fabs(lat[j] - lat[j - 1] - step) <= 1e-4 * std::fabs(step);
    }
    if (even) return "regular";
  }
  return "other";
}

// A value is a whole number: the nearest one, or false.
bool whole(double v, std::int64_t& w) {
  const double r = std::round(v);
  if (!(std::fabs(v - r) <= 1e-6 * std::max(1.0, std::fabs(r))) || std::fabs(r) > 9e15)
    return false;
  w = static_cast<std::int64_t>(r);
  return true;
}

// Everything the records are made from.
struct Plan {
  int nc = -1, var = -1;
  int lat_axis = -1, lon_axis = -1, lev_axis = -1, time_axis = -1;  // places among the dims
  int ndims = 0;
  Dim lat, lon, lev, time;
  Columns cols;
  std::int64_t lm = 0;
  std::vector<std::int64_t> levels, steps;
  double scale = 1.0, offset = 0.0;
  std::vector<double> missing;  // values that mean missing (before unpacking)
  double valid_min = -INFINITY, valid_max = INFINITY;
  recgrid::GridText grid;
  std::int64_t name = 0;
};

void levels(const Settings& s, Plan& p) {
  if (p.lev_axis < 0) {
    p.levels = {0};
    return;
  }
  if (p.lev.len > static_cast<std::size_t>(kMaxLev)) {
    refuse("level " + p.lev.name + " has " + std::to_string(p.lev.len) +
           " levels; wavamp takes 100 at most");
  }
  if (p.lev.coord < 0) refuse("level dimension " + p.lev.name + " has no coordinate variable");
  double to_unit = 1.0;  // from the coordinate's units to those of the level word
  std::string units = p.lev.units.empty() ? "1" : p.lev.units;
  if (toolkit::is_pressure(p.lev.units)) {
    const std::string_view u = p.lev.units;
    to_unit = u == "Pa" ? 0.01 : u == "kPa" ? 10.0 : u == "bar" ? 1000.0 : 1.0;
    units = "hPa";
  }
  for (std::size_t k = 0; k < p.lev.len; ++k) {
    const double v = p.lev.values[k] * to_unit / s.lev_scale;
    std::int64_t w = 0;
    if (!whole(v, w)) {
      refuse("level " + shortest(p.lev.values[k]) + " " + p.lev.units + " is " + shortest(v) +
             (s.lev_scale == 1.0 ? " " : " times " + shortest(s.lev_scale) + " ") + units +
             ", no whole number: --lev-scale=" +
             (units == "hPa" ? "0.1 counts tenths of hPa" : "0.1 counts tenths"));
    }
    if (std::find(p.levels.begin(), p.levels.end(), w) != p.levels.end()) {
      refuse("two levels map to the level word " + std::to_string(w) +
             ": a smaller --lev-scale tells them apart");
    }
    p.levels.push_back(w);
  }
  p.grid.level_factor = s.lev_scale;
  p.grid.level_units = units;
}

void steps(const Settings& s, Plan& p) {
  const std::size_t n = p.time_axis < 0 ? 1 : p.time.len;
  if (p.time_axis < 0 || p.time.coord < 0) {
    for (std::size_t k = 0; k < n; ++k) p.steps.push_back(static_cast<std::int64_t>(k));
    return;
  }
  const std::string& u = p.time.units;
  const std::size_t since = u.find(" since ");
  const std::string tu = since == std::string::npos ? u : u.substr(0, since);
  const double tsec = unit_seconds(tu);
  // The step's length in the time's units.
  double length = 1.0;
  if (s.step_number > 0 && s.step_seconds > 0) {
    if (tsec == 0) {
      refuse("time " + p.time.name + " is in \"" + u +
             "\": --step-length takes a number in its units");
    }
    length = s.step_number * s.step_seconds / tsec;
  } else if (s.step_number > 0) {
    length = s.step_number;
  }
  for (std::size_t k = 0; k < n; ++k) {
    std::int64_t w = 0;
    if (!whole(p.time.values[k] / length, w)) {
      refuse("time " + shortest(p.time.values[k]) + " " + u + " is no whole number of steps of " +
             shortest(length) + " " + tu + " (--step-length)");
    }
    p.steps.push_back(w);
  }
  p.grid.step_factor = length;
  p.grid.step_units = u;
  p.grid.calendar = text_att(p.nc, p.time.coord, "calendar");
}

// The input opened by netCDF, refused where its data are not all there.
// netCDF-C reads zeros past the end of a classic file, so a copy cut short
// is measured against its header; an HDF5 file (netCDF-4) is refused by
// the HDF5 library itself, whose bare "HDF error" is given its likely cause.
int open_netcdf(const std::string& path, int fd, std::int64_t size) {
  int nc = -1;
  if (const int status = nc_open(path.c_str(), NC_NOWRITE, &nc); status != NC_NOERR) {
    char head[4] = {};
    const bool read = ::pread(fd, head, 4, 0) == 4;
    std::string why;
    nc2four::ClassicSize need;
    if (read && std::memcmp(head, "\x89HDF", 4) == 0) {
      why = " (a netCDF-4 file, " + std::to_string(size) +
            " bytes, that the HDF5 library cannot read: cut short or damaged)";
    } else if (read && std::memcmp(head, "CDF", 3) == 0) {
      why = nc2four::classic_size(fd, size, need);
      if (!why.empty())
        why = " (a classic netCDF file of " + std::to_string(size) + " bytes: " + why + ")";
    }
    refuse(std::string("cannot be read as netCDF: ") + nc_strerror(status) + why);
  }
  int format = 0;
  nc_check(nc_inq_format(nc, &format), "its format");
  if (format == NC_FORMAT_CLASSIC || format == NC_FORMAT_64BIT_OFFSET ||
      format == NC_FORMAT_64BIT_DATA) {
    nc2four::ClassicSize need;
    if (const std::string why = nc2four::classic_size(fd, size, need); !why.empty()) refuse(why);
    if (need.needed > size) {
      refuse("is cut short: its header says its data take " + std::to_string(need.needed) +
             " bytes (to the end of " + toolkit::shown(need.last) + "), the file holds " +
             std::to_string(size) + " (an unfinished copy or download?)");
    }
  }
  return nc;
}

Plan plan(const Settings& s, const std::string& path, int fd, std::int64_t size) {
  Plan p;
  p.nc = open_netcdf(path, fd, size);
  if (nc_inq_varid(p.nc, s.var.c_str(), &p.var) != NC_NOERR) {
    // The variables it could have meant: those of two dimensions or more.
    std::string names;
    int nvars = 0;
    nc_check(nc_inq_nvars(p.nc, &nvars), "its variables");
    for (int v = 0; v < nvars; ++v) {
      char name[NC_MAX_NAME + 1] = {};
      int nd = 0;
      if (nc_inq_varname(p.nc, v, name) == NC_NOERR && nc_inq_varndims(p.nc, v, &nd) == NC_NOERR &&
          nd >= 2) {
        names += (names.empty() ? "" : ", ") + toolkit::shown(name);
      }
    }
    refuse("no variable \"" + toolkit::shown(s.var) + "\"" +
           (names.empty() ? " (and none of two dimensions or more)" : " (fields: " + names + ")"));
  }
  nc_type type = 0;
  nc_check(nc_inq_vartype(p.nc, p.var, &type), s.var);
  if (type == NC_CHAR || type == NC_STRING) refuse(s.var + " holds text");
  nc_check(nc_inq_varndims(p.nc, p.var, &p.ndims), s.var);
  if (p.ndims < 2 || p.ndims > 4) {
    refuse(
        s.var + " has " + std::to_string(p.ndims) +
        " dimensions: nc2four takes (time, level, latitude, longitude), time and level optional");
  }
  int ids[4] = {};
  nc_check(nc_inq_vardimid(p.nc, p.var, ids), s.var);
  p.lat_axis = p.ndims - 2;
  p.lon_axis = p.ndims - 1;
  p.lat = dimension(p.nc, ids[p.lat_axis]);
  p.lon = dimension(p.nc, ids[p.lon_axis]);
  if (!is_lat(p.lat) || !is_lon(p.lon)) {
    refuse(s.var + "'s last two dimensions are " + p.lat.name + " and " + p.lon.name +
           ", not latitude and longitude (coordinates in degrees_north and degrees_east)");
  }
  for (int k = 0; k < p.ndims - 2; ++k) {
    Dim d = dimension(p.nc, ids[k]);
    if (is_time(p.nc, d) && p.time_axis < 0) {
      p.time_axis = k;
      p.time = d;
    } else if (p.lev_axis < 0) {
      p.lev_axis = k;
      p.lev = d;
    } else {
      refuse(s.var + " has two dimensions before latitude that are no time (" + p.lev.name +
             " and " + d.name + ")");
    }
  }
  p.cols = columns(p.lon);
  const std::int64_t nlat = static_cast<std::int64_t>(p.lat.len);
  const std::int64_t n = static_cast<std::int64_t>(p.cols.n);
  const std::int64_t resolved = n / 2 + 1;  // waves 0 to N/2
  p.lm = s.lm > 0 ? s.lm : (n + 1) / 2;
  if (p.lm > resolved) {
    refuse(std::to_string(n) + " columns resolve waves 0 to " + std::to_string(n / 2) +
           ": --lm=" + std::to_string(resolved) + " at most");
  }
  if (nlat > kMaxLat) {
    refuse(std::to_string(nlat) + " latitude rows: wavamp's cross-sections hold " +
           std::to_string(kMaxLat) + " (a 1-degree grid of 181 rows fits; these rows need " +
           std::to_string(nlat) + " values a cross-section)");
  }
  if (2 * p.lm * nlat > kMaxData) {
    refuse(std::to_string(p.lm) + " waves by " + std::to_string(nlat) + " rows are " +
           std::to_string(2 * p.lm * nlat) + " words a record; wavamp reads " +
           std::to_string(kMaxData) + ": --lm=" + std::to_string(kMaxData / 2 / nlat) + " at most");
  }
  levels(s, p);
  if (static_cast<std::int64_t>(p.levels.size()) * p.lm * nlat > kMaxSet) {
    refuse(std::to_string(p.levels.size()) + " levels of " + std::to_string(p.lm) + " waves by " +
           std::to_string(nlat) + " rows are more than wavamp's " + std::to_string(kMaxSet) +
           " coefficients a set: --lm=" +
           std::to_string(kMaxSet / nlat / static_cast<std::int64_t>(p.levels.size())) +
           " at most");
  }
  steps(s, p);

  // Packing and missing values.
  if (const auto v = number_att(p.nc, p.var, "scale_factor"); !v.empty()) p.scale = v[0];
  if (const auto v = number_att(p.nc, p.var, "add_offset"); !v.empty()) p.offset = v[0];
  std::vector<double> fill = number_att(p.nc, p.var, "_FillValue");
  if (fill.empty() && type != NC_BYTE && type != NC_UBYTE) {
    // netCDF's default fill of the type stands for values never written.
    int no_fill = 0;
    double def = 0;
    nc_check(nc_inq_var_fill(p.nc, p.var, &no_fill, nullptr), s.var + "'s fill");
    if (!no_fill) {
      switch (type) {
        case NC_SHORT:
          def = NC_FILL_SHORT;
          break;
        case NC_USHORT:
          def = NC_FILL_USHORT;
          break;
        case NC_INT:
          def = NC_FILL_INT;
          break;
        case NC_UINT:
          def = NC_FILL_UINT;
          break;
        case NC_FLOAT:
          def = static_cast<double>(NC_FILL_FLOAT);
          break;
        case NC_DOUBLE:
          def = NC_FILL_DOUBLE;
          break;
        default:
          def = NAN;
      }
      fill.push_back(def);
    }
  }
  p.missing = fill;
  for (const double v : number_att(p.nc, p.var, "missing_value")) p.missing.push_back(v);
  if (const auto v = number_att(p.nc, p.var, "valid_range"); v.size() == 2) {
    p.valid_min = v[0];
    p.valid_max = v[1];
  }
  if (const auto v = number_att(p.nc, p.var, "valid_min"); !v.empty()) p.valid_min = v[0];
  if (const auto v = number_att(p.nc, p.var, "valid_max"); !v.empty()) p.valid_max = v[0];

  // The grid record.
  p.grid.source = s.var + " in " + g_in;
  p.grid.lat = p.lat.values;
  p.grid.lat_kind = lat_kind(p.lat.values);
  p.grid.north_south = p.lat.values.size() >= 2 && p.lat.values.front() > p.lat.values.back();
  p.grid.lon = "first " + shortest(p.cols.first) + " step " + shortest(p.cols.step) + " count " +
               std::to_string(p.cols.n);
  std::string name = s.name;
  if (name.empty()) {
    for (const char c : s.var.substr(0, 4)) {
      name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  for (const char c : name) {
    if (c <= ' ' || c > '~') {
      refuse("the variable's name makes no record name: --name=XXXX gives one");
    }
  }
  p.name = nc4to8(name);
  return p;
}

// ---------------------------------------------------------------------------
// The transform

// One row of N values to lm coefficients (re, im) at `out`, from numpy's
// rfft/N by the phase of the first column (and conjugated for westward
// columns). The row is overwritten.
class Transform {
 public:
  Transform(std::size_t n, std::int64_t lm, const Columns& c) : n_(n), lm_(lm), cols_(c) {
    gsl_set_error_handler_off();
    table_ = gsl_fft_real_wavetable_alloc(n);
    work_ = gsl_fft_real_workspace_alloc(n);
    // exp(-i m lon_0), the angle reduced in degrees first so that a start
    // at 0 (or any multiple of 360/m) is exact.
    for (std::int64_t m = 0; m < lm; ++m) {
      double deg = std::fmod(static_cast<double>(m) * c.first, 360.0);
      if (deg < 0) deg += 360.0;
      // The quarter turns exactly (a grid from -180 or 90 E is common).
      const double quarter[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};  // cos, sin
      if (deg == 0 || deg == 90 || deg == 180 || deg == 270) {
        const auto q = static_cast<std::size_t>(deg / 90);
        shift_.push_back({quarter[q][0], -quarter[q][1]});
      } else {
        const double rad = deg * (M_PI / 180.0);
        shift_.push_back({std::cos(rad), -std::sin(rad)});
      }
    }
  }
  ~Transform() {
    gsl_fft_real_wavetable_free(table_);
    gsl_fft_real_workspace_free(work_);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  void row(double* f, double* out) const {
    gsl_fft_real_transform(f, 1, n_, table_, work_);
    const double inv = 1.0 / static_cast<double>(n_);
    for (std::int64_t m = 0; m < lm_; ++m) {
      double re = 0, im = 0;
      const auto mm = static_cast<std::size_t>(m);
      if (m == 0) {
        re = f[0];
      } else if (2 * mm == n_) {
        re = f[n_ - 1];  // the Nyquist wave: real
      } else {
        re = f[2 * mm - 1];
        im = f[2 * mm];
      }
      re *= inv;
      im *= inv;
      if (cols_.step < 0) im = -im;
      const auto& s = shift_[mm];
      out[2 * m] = re * s[0] - im * s[1];
      out[2 * m + 1] = m == 0 ? 0.0 : re * s[1] + im * s[0];
    }
  }

 private:
  std::size_t n_;
  std::int64_t lm_;
  Columns cols_;
  gsl_fft_real_wavetable* table_ = nullptr;
  gsl_fft_real_workspace* work_ = nullptr;
  std::vector<std::array<double, 2>> shift_;
};

// The records, time after time, level after level; the count of rows
// written as NaN.
std::int64_t write_records(const Settings& s, Plan& p) {
  const std::size_t nlat = p.lat.len, nlon = p.lon.len, n = p.cols.n;
  std::vector<double> slab(nlat * nlon), row(n), values(static_cast<std::size_t>(2 * p.lm) * nlat);
  const Transform transform(n, p.lm, p.cols);
  std::int64_t nan_rows = 0;
  const std::int64_t kind = recformat::kFour;
  for (std::size_t t = 0; t < p.steps.size(); ++t) {
    for (std::size_t l = 0; l < p.levels.size(); ++l) {
      std::size_t start[4] = {}, count[4] = {};
      for (int k = 0; k < p.ndims; ++k) count[k] = 1;
      if (p.time_axis >= 0) start[p.time_axis] = t;
      if (p.lev_axis >= 0) start[p.lev_axis] = l;
      count[p.lat_axis] = nlat;
      count[p.lon_axis] = nlon;
      nc_check(nc_get_vara_double(p.nc, p.var, start, count, slab.data()),
               "reading " + s.var + " at time index " + std::to_string(t));
      for (std::size_t j = 0; j < nlat; ++j) {
        bool missing = false;
        for (std::size_t k = 0; k < n; ++k) {
          const double raw = slab[j * nlon + k];
          bool bad = std::isnan(raw) || raw < p.valid_min || raw > p.valid_max;
          for (const double m : p.missing) bad = bad || raw == m;
          missing = missing || bad;
          row[k] = raw * p.scale + p.offset;
        }
        double* out = values.data() + 2 * p.lm * static_cast<std::int64_t>(j);
        if (missing) {
          if (!s.nan_rows) {
            refuse(s.var + " at time index " + std::to_string(t) + " (step " +
                   std::to_string(p.steps[t]) + "), level " + std::to_string(p.levels[l]) +
                   ", row " + std::to_string(j + 1) + " (latitude " + shortest(p.lat.values[j]) +
                   ") holds a missing value: --missing=nan writes such rows as NaN");
          }
          std::fill(out, out + 2 * p.lm, NAN);
          ++nan_rows;
          continue;
        }
        transform.row(row.data(), out);
      }
      setlab(ibuf, kind, p.steps[t], p.name, p.levels[l], p.lm, static_cast<std::int64_t>(nlat), 0,
             1);
      putfld2(1, values, ibuf, kMaxData);
    }
  }
  return nan_rows;
}

// The grid record: a "CHAR" record "GRID" of the grid's text.
void write_grid(const recgrid::GridText& g) {
  const std::string text = recgrid::grid_text(g);
  const std::int64_t words = static_cast<std::int64_t>(text.size() / 8);
  if (words > kMaxData) refuse("the grid record would be too long");
  setlab(ibuf, recformat::kChar, 0, nc4to8(recgrid::kGridName), 0, words, 1, 0, 1);
  std::memcpy(ibuf.data() + recformat::kLabelWords, text.data(), text.size());
  recput(1, ibuf);
}

}  // namespace

int main(int argc, char** argv) {
  const Settings s = parse(argc, argv);
  g_in = s.in;
  if (s.order != 0) unitio::set_convert_setting(s.order == 'b' ? "big_endian" : "little_endian");

  // The input, opened once by its name, then read by netCDF through the
  // descriptor: a name of the user's is never taken as a URL or a pattern.
  const int fd = open(s.in.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) toolkit::fail(toolkit::shown(s.in) + ": " + std::strerror(errno));
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) refuse("is no regular file");
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  toolkit::Output out;
  if (const std::string why = out.check(s.out, s.in, s.force, toolkit::kRecordFileKind);
      !why.empty()) {
    toolkit::fail(why);
  }
  Plan p = plan(s, path, fd, static_cast<std::int64_t>(st.st_size));

  if (const std::string why = out.create(true); !why.empty()) toolkit::fail(why);
  toolkit::end_aborts_with(toolkit::kFailure);
  unitio::open_unit(1, out.path(), unitio::Form::binary);
  write_grid(p.grid);
  const std::int64_t nan_rows = write_records(s, p);
  if (!unitio::flush_all()) toolkit::finish(toolkit::kFailure);
  unitio::close_unit(1);
  nc_check(nc_close(p.nc), "closing it");
  if (const std::string why = out.commit(); !why.empty()) toolkit::fail(why);

  std::string line =
      "nc2four: " + std::to_string(p.steps.size() * p.levels.size()) + " \"FOUR\" record(s) of " +
      toolkit::shown(toolkit::word_text(p.name)) + ": " + std::to_string(p.steps.size()) +
      " time(s), " + std::to_string(p.levels.size()) + " level(s), waves 0 to " +
      std::to_string(p.lm - 1) + ", " + std::to_string(p.lat.len) + " " + p.grid.lat_kind +
      " latitudes " + (p.grid.north_south ? "north to south" : "south to north");
  toolkit::say(line);
  if (nan_rows > 0)
    toolkit::say("nc2four: " + std::to_string(nan_rows) +
                 " row(s) with a missing value written as NaN");
  toolkit::finish(toolkit::kOk);
}
