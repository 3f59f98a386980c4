// rec2nc: a record file as a netCDF-4 file following the CF conventions,
// every value as the library reads it from the record file.
//
//   rec2nc IN OUT.nc [-b|-l] [--lat=gauss|gauss-ns|regular|regular-ns|index]
//          [--lev-units=UNITS]
//
// Variables (docs/man/rec2nc.1 has the whole layout):
//   "ZONL" NAME        NAME(time, wave, lev, lat)
//   "FOUR" NAME        NAME_re, NAME_im(time, lev, lat, wave), NAME_step(time, lev)
//   any other KIND     KIND_NAME(KIND_NAME_record, KIND_NAME_dim2, KIND_NAME_dim1)
//                      (_re and _im for "SPEC"), with _step, _level, _extra per record
//   "LABL", "CHAR"     global text attributes KIND_NAME_N
// Exit status 0 when every record is in OUT, 1 when OUT was written but
// some records were left out or refused (one line each on the standard
// error stream), 2 when OUT could not be written or the command line is
// wrong.
#include <fcntl.h>
#include <netcdf.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jobenv/cli.h"
#include "jobenv/unitio.h"
#include "jobenv/version.h"
#include "recformat/label.h"
#include "recgrid.h"

namespace {

constexpr std::string_view kUsage =
    "usage: rec2nc IN OUT.nc [-b|-l] [--lat=gauss|gauss-ns|regular|regular-ns|index] "
    "[--lev-units=UNITS]";
constexpr std::string_view kHelp =
    "Writes the records of the record file IN as the netCDF-4 file OUT.nc (CF conventions).\n"
    "  -b, -l             read IN as big-endian or little-endian (default: found from\n"
    "                     the file, or GFORTRAN_CONVERT_UNIT when it is set)\n"
    "  --lat=gauss        latitudes of the rows: Gaussian, row 1 southernmost (default);\n"
    "                     gauss-ns: row 1 northernmost; regular, regular-ns: centres of\n"
    "                     equal bands; index: the row numbers 1 .. nlat\n"
    "  --lev-units=UNITS  units attribute of the lev coordinates (default: none)\n"
    "See rec2nc(1) for the variables.\n";

std::string g_out;
int g_nc = -1;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "rec2nc: %s\n", what.c_str());
  if (g_nc >= 0) {
    nc_close(g_nc);
    std::remove(g_out.c_str());
  }
  std::exit(2);
}

void check(int status, const char* what) {
  if (status != NC_NOERR) fail(g_out + ": " + what + ": " + nc_strerror(status));
}

[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr, "rec2nc: %s\n%.*s\n", why.c_str(), static_cast<int>(kUsage.size()),
               kUsage.data());
  std::exit(2);
}

// A netCDF name from a record's kind or name: letters, digits and '_',
// starting with a letter.
std::string clean(std::string_view s) {
  std::string t;
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    t += ok ? c : '_';
  }
  if (t.empty()) return "blank";
  if (!((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'))) t = "v" + t;
  return t;
}

std::set<std::string> g_used;
std::string unique(const std::string& base) {
  std::string n = base;
  for (int k = 2; g_used.count(n) != 0; ++k) n = base + "_" + std::to_string(k);
  g_used.insert(n);
  return n;
}

void text_att(int var, const char* name, std::string_view value) {
  check(nc_put_att_text(g_nc, var, name, value.size(), value.data()), name);
}

// One coordinate per distinct set of values: "lat", then "lat_2", ...
struct Coord {
  std::string name;
  int dim = -1, var = -1;
};

struct Options {
  recgrid::Lat lat = recgrid::Lat::gauss;
  std::string lev_units;
};

class Coords {
 public:
  explicit Coords(const Options& o) : opt_(o) {}

  int time(std::int64_t n) {
    return get(times_, n, "time", n, [&](const Coord& c) {
      text_att(c.var, "long_name", "set index in file order");
      text_att(c.var, "axis", "T");
      std::vector<long long> v(static_cast<std::size_t>(n));
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<long long>(i);
      fills_.push_back({c.var, v, {}});
    });
  }
  int wave(const std::vector<std::int64_t>& w) {
    return get(waves_, w, "wave", static_cast<std::int64_t>(w.size()), [&](const Coord& c) {
      text_att(c.var, "long_name", "zonal wave number");
      fills_.push_back({c.var, std::vector<long long>(w.begin(), w.end()), {}});
    });
  }
  int lev(const std::vector<std::int64_t>& l) {
    return get(levs_, l, "lev", static_cast<std::int64_t>(l.size()), [&](const Coord& c) {
      text_att(c.var, "long_name", "level (label word 4)");
      text_att(c.var, "axis", "Z");
      if (!opt_.lev_units.empty()) text_att(c.var, "units", opt_.lev_units);
      fills_.push_back({c.var, std::vector<long long>(l.begin(), l.end()), {}});
    });
  }
  int lat(std::int64_t n) {
    return get(lats_, n, "lat", n, [&](const Coord& c) {
      if (opt_.lat == recgrid::Lat::index) {
        text_att(c.var, "long_name", "latitude row");
        text_att(c.var, "units", "1");
      } else {
        text_att(c.var, "standard_name", "latitude");
        text_att(c.var, "long_name", "latitude");
        text_att(c.var, "units", "degrees_north");
      }
      text_att(c.var, "axis", "Y");
      text_att(c.var, "comment", recgrid::lat_description(opt_.lat));
      fills_.push_back({c.var, {}, recgrid::latitudes(n, opt_.lat)});
    });
  }
  void write_values() {
    for (const Fill& f : fills_) {
      if (f.reals.empty()) {
        if (!f.ints.empty()) check(nc_put_var_longlong(g_nc, f.var, f.ints.data()), "coordinate");
      } else {
        check(nc_put_var_double(g_nc, f.var, f.reals.data()), "latitudes");
      }
    }
  }

 private:
  struct Fill {
    int var;
    std::vector<long long> ints;
    std::vector<double> reals;
  };
  template <class Key, class Init>
  int get(std::map<Key, Coord>& m, const Key& key, const char* base, std::int64_t n, Init init) {
    auto it = m.find(key);
    if (it != m.end()) return it->second.dim;
    Coord c;
    c.name = unique(m.empty() ? std::string(base)
                              : std::string(base) + "_" + std::to_string(m.size() + 1));
    check(nc_def_dim(g_nc, c.name.c_str(), static_cast<std::size_t>(n), &c.dim), base);
    const bool real = std::string_view(base) == "lat";
    check(nc_def_var(g_nc, c.name.c_str(), real ? NC_DOUBLE : NC_INT64, 1, &c.dim, &c.var), base);
    init(c);
    m.emplace(key, c);
    return c.dim;
  }
  const Options& opt_;
  std::map<std::int64_t, Coord> times_, lats_;
  std::map<std::vector<std::int64_t>, Coord> waves_, levs_;
  std::vector<Fill> fills_;
};

// The netCDF variables of one field of the record file.
struct Vars {
  int a = -1, b = -1;                     // values, or real and imaginary parts
  int step = -1, level = -1, extra = -1;  // label words per record or per set and level
  std::string text_base;                  // text fields: attribute names text_base_N
};

int def_values(const std::string& name, int ndims, const int* dims, const recgrid::Field& f,
               const std::string& what) {
  int v = -1;
  check(nc_def_var(g_nc, name.c_str(), NC_DOUBLE, ndims, dims, &v), name.c_str());
  const double fill = NC_FILL_DOUBLE;
  check(nc_put_att_double(g_nc, v, "_FillValue", NC_DOUBLE, 1, &fill), "_FillValue");
  text_att(v, "long_name", (f.name.empty() ? std::string("(blank name)") : f.name) + ": " + what);
  text_att(v, "record_kind", f.kind);
  text_att(v, "record_name", f.name);
  std::vector<long long> d(f.densities.begin(), f.densities.end());
  check(nc_put_att_longlong(g_nc, v, "packing_density", NC_INT64, d.size(), d.data()),
        "packing_density");
  return v;
}

int def_ints(const std::string& name, int ndims, const int* dims, const char* long_name) {
  int v = -1;
  check(nc_def_var(g_nc, name.c_str(), NC_INT64, ndims, dims, &v), name.c_str());
  text_att(v, "long_name", long_name);
  return v;
}

std::string shell_word(std::string_view a) {
  bool plain = !a.empty();
  for (char c : a) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) ||
          std::string_view("/._-=+,:").find(c) != std::string_view::npos)) {
      plain = false;
    }
  }
  if (plain) return std::string(a);
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
  recgrid::start_tool(argc, argv, {"rec2nc", kUsage, kHelp, true});
  Options opt;
  char forced = 0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-b" || a == "-l") {
      forced = a[1];
    } else if (a.starts_with("--lat=")) {
      if (!recgrid::parse_lat(a.substr(6), opt.lat))
        usage_error("unknown latitudes: " + std::string(a));
    } else if (a.starts_with("--lev-units=")) {
      opt.lev_units = a.substr(12);
    } else if (a.size() > 1 && a[0] == '-') {
      usage_error("unknown option " + std::string(a));
    } else {
      files.emplace_back(a);
    }
  }
  if (files.size() != 2)
    usage_error(files.size() < 2 ? "too few file names" : "too many file names");
  const std::string& in = files[0];
  g_out = files[1];

  recgrid::Input input = recgrid::open_input(in, g_out, forced, "the output must be another file",
                                             [](const std::string& why) { fail(why); });
  const std::string& order = input.order;
  recgrid::Scan& scan = input.scan;
  const bool had_output = input.output_existed;

  // netCDF reports any failure to create its file as a want of permission:
  // an open first names the real cause (no such folder, a directory, ...).
  const int probe = ::open(g_out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (probe < 0) fail(g_out + ": cannot create: " + std::strerror(errno));
  ::close(probe);
  if (const int st = nc_create(g_out.c_str(), NC_NETCDF4 | NC_CLOBBER, &g_nc); st != NC_NOERR) {
    if (!had_output) std::remove(g_out.c_str());
    fail(g_out + ": cannot create: " + nc_strerror(st));
  }
  text_att(NC_GLOBAL, "Conventions", "CF-1.8");
  text_att(NC_GLOBAL, "title", "records of " + in);
  text_att(NC_GLOBAL, "source",
           "wavamp record file " + in + " (" + order + "), read by rec2nc (wavamp) " +
               std::string(wavamp_version::kVersion));
  {
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    std::string h = std::string(when) + ": rec2nc";
    for (int i = 1; i < argc; ++i) {
      h += ' ';
      h += shell_word(argv[i]);
    }
    text_att(NC_GLOBAL, "history", h);
  }

  Coords coords(opt);
  std::vector<Vars> vars(scan.fields.size());
  std::string summary;
  for (std::size_t fi = 0; fi < scan.fields.size(); ++fi) {
    const recgrid::Field& f = scan.fields[fi];
    Vars& v = vars[fi];
    const std::string name = clean(f.name.empty() ? "blank" : f.name);
    // Other kinds: KIND_NAME, or KIND alone for a blank name.
    const std::string kn = clean(f.kind) + (f.name.empty() ? "" : "_" + name);
    if (f.count == 0) continue;
    switch (f.layout) {
      case recgrid::Layout::zonl: {
        const int d[4] = {coords.time(f.count), coords.wave(f.waves), coords.lev(f.levels),
                          coords.lat(f.nlat)};
        const std::string n = unique(name);
        v.a = def_values(n, 4, d, f, "zonal cross-section (\"ZONL\" records)");
        summary += " " + n;
        break;
      }
      case recgrid::Layout::four: {
        const int d[4] = {coords.time(f.count), coords.lev(f.levels), coords.lat(f.nlat),
                          coords.wave(f.waves)};
        const std::string re = unique(name + "_re"), im = unique(name + "_im");
        v.a = def_values(re, 4, d, f, "real part of the Fourier coefficients (\"FOUR\" records)");
        v.b = def_values(im, 4, d, f,
                         "imaginary part of the Fourier coefficients (\"FOUR\" records)");
        v.step = def_ints(unique(name + "_step"), 2, d, "label step of each record");
        summary += " " + re + " " + im;
        break;
      }
      case recgrid::Layout::generic:
      case recgrid::Layout::complex: {
        const std::string base = unique(kn);
        int d[3];
        check(
            nc_def_dim(g_nc, (base + "_record").c_str(), static_cast<std::size_t>(f.count), &d[0]),
            "record dimension");
        check(nc_def_dim(g_nc, (base + "_dim2").c_str(), static_cast<std::size_t>(f.dim2), &d[1]),
              "dim2");
        check(nc_def_dim(g_nc, (base + "_dim1").c_str(), static_cast<std::size_t>(f.dim1), &d[2]),
              "dim1");
        const std::string what = "\"" + f.kind + "\" records";
        if (f.layout == recgrid::Layout::complex) {
          v.a = def_values(unique(base + "_re"), 3, d, f, "real part, " + what);
          v.b = def_values(unique(base + "_im"), 3, d, f, "imaginary part, " + what);
          summary += " " + base + "_re " + base + "_im";
        } else {
          v.a = def_values(base, 3, d, f, what);
          summary += " " + base;
        }
        v.step = def_ints(unique(base + "_step"), 1, d, "label step of each record");
        v.level = def_ints(unique(base + "_level"), 1, d, "label level of each record");
        v.extra = def_ints(unique(base + "_extra"), 1, d, "label word 7 of each record");
        break;
      }
      case recgrid::Layout::text:
        v.text_base = kn;
        break;
    }
  }
  check(nc_enddef(g_nc), "define mode");
  coords.write_values();

  std::vector<double> re(static_cast<std::size_t>(scan.max_values / 2 + 1));
  std::vector<double> im(re.size());
  std::vector<std::pair<std::string, std::string>> texts;
  std::size_t written = 0;
  recgrid::read_values(
      1, scan,
      [&](std::int64_t r, std::span<const std::int64_t> ibuf, std::span<const double> values) {
        const recgrid::Place& p = scan.places[static_cast<std::size_t>(r)];
        const recgrid::Field& f = scan.fields[static_cast<std::size_t>(p.field)];
        const Vars& v = vars[static_cast<std::size_t>(p.field)];
        const auto t = static_cast<std::size_t>(p.index);
        const auto lev = static_cast<std::size_t>(p.level);
        ++written;
        switch (f.layout) {
          case recgrid::Layout::zonl: {
            const std::size_t start[4] = {t, static_cast<std::size_t>(p.wave), lev, 0};
            const std::size_t count[4] = {1, 1, 1, values.size()};
            check(nc_put_vara_double(g_nc, v.a, start, count, values.data()), "values");
            return;
          }
          case recgrid::Layout::four:
          case recgrid::Layout::complex: {
            const std::size_t n = values.size() / 2;
            for (std::size_t i = 0; i < n; ++i) {
              re[i] = values[2 * i];
              im[i] = values[2 * i + 1];
            }
            const auto d1 = static_cast<std::size_t>(f.dim1), d2 = static_cast<std::size_t>(f.dim2);
            const long long step = ibuf[kNstep];
            if (f.layout == recgrid::Layout::four) {
              const std::size_t start[4] = {t, lev, 0, 0};
              const std::size_t count[4] = {1, 1, d2, d1};
              check(nc_put_vara_double(g_nc, v.a, start, count, re.data()), "values");
              check(nc_put_vara_double(g_nc, v.b, start, count, im.data()), "values");
              const std::size_t at[2] = {t, lev};
              check(nc_put_var1_longlong(g_nc, v.step, at, &step), "steps");
            } else {
              const std::size_t start[3] = {t, 0, 0};
              const std::size_t count[3] = {1, d2, d1};
              check(nc_put_vara_double(g_nc, v.a, start, count, re.data()), "values");
              check(nc_put_vara_double(g_nc, v.b, start, count, im.data()), "values");
            }
            break;
          }
          case recgrid::Layout::generic: {
            const std::size_t start[3] = {t, 0, 0};
            const std::size_t count[3] = {1, static_cast<std::size_t>(f.dim2),
                                          static_cast<std::size_t>(f.dim1)};
            check(nc_put_vara_double(g_nc, v.a, start, count, values.data()), "values");
            break;
          }
          case recgrid::Layout::text: {
            std::int64_t len = 0, nwds = 0, npack = 0;
            lblchk(len, nwds, npack, ibuf);
            texts.emplace_back(v.text_base + "_" + std::to_string(p.index + 1),
                               recgrid::record_text(ibuf, nwds));
            return;
          }
        }
        if (v.level >= 0) {
          const std::size_t at[1] = {t};
          const long long words[3] = {ibuf[kNstep], ibuf[kLevel], ibuf[kExtra]};
          check(nc_put_var1_longlong(g_nc, v.step, at, &words[0]), "steps");
          check(nc_put_var1_longlong(g_nc, v.level, at, &words[1]), "levels");
          check(nc_put_var1_longlong(g_nc, v.extra, at, &words[2]), "label words");
        }
      });
  if (!texts.empty()) {
    check(nc_redef(g_nc), "define mode");
    for (const auto& [n, text] : texts) text_att(NC_GLOBAL, n.c_str(), text);
  }
  check(nc_close(g_nc), "close");
  g_nc = -1;

  for (const std::string& p : scan.problems) std::fprintf(stderr, "rec2nc: %s\n", p.c_str());
  const std::string line = "rec2nc: " + in + " (" + order + "): " + std::to_string(written) +
                           " of " + std::to_string(scan.labels.size()) + " records written to " +
                           g_out + ":" + (summary.empty() ? " (no variable)" : summary);
  unitio::write_line(unitio::kStdout, line);
  unitio::flush_all();
  return scan.problems.empty() ? 0 : 1;
}
