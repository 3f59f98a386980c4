// recplot's netCDF input (see ncinput.h).
#include "ncinput.h"

#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "toolkit.h"

namespace recplot {

namespace {

// Finds a drawable field in a netCDF file and reads it one set at a time into an array ordered
// wave, level, latitude. open_nc opens the file, judges its variables by suffix and dimension
// names, and records in NcField the coordinates and where each dimension stands among a variable's
// own. read_nc_set relies on that record, so it needs a field that open_nc filled and whose ncid
// is still open; close_nc ends its use. The small lookups report failure as an empty or zero
// result, which open_nc checks before it accepts a field.
std::string nc_why(int status) { return nc_strerror(status); }

std::string name_of_dim(int ncid, int dim) {
  char name[NC_MAX_NAME + 1] = {};
  if (nc_inq_dimname(ncid, dim, name) != NC_NOERR) return "";
  return name;
}

// A coordinate variable's values, as doubles (empty where there is none).
std::vector<double> coordinate(int ncid, const std::string& name, std::size_t n) {
  int var = -1;
  if (nc_inq_varid(ncid, name.c_str(), &var) != NC_NOERR) return {};
  int nd = 0;
  if (nc_inq_varndims(ncid, var, &nd) != NC_NOERR || nd != 1) return {};
  std::vector<double> v(n);
  if (n > 0 && nc_get_var_double(ncid, var, v.data()) != NC_NOERR) return {};
  return v;
}

// An attribute not stored as NC_CHAR counts as absent, so a netCDF-4 NC_STRING attribute gives ""
// too.
std::string text_attribute(int ncid, int var, const char* att) {
  std::size_t len = 0;
  nc_type type = NC_NAT;
  if (nc_inq_att(ncid, var, att, &type, &len) != NC_NOERR || type != NC_CHAR) return "";
  std::string s(len, '\0');
  if (len > 0 && nc_get_att_text(ncid, var, att, s.data()) != NC_NOERR) return "";
  return s;
}

// The field's dimensions among a variable's: which is which (others must
// be of length 1). False for a variable of other dimensions or of no
// latitudes.
bool place_dims(int ncid, int var, NcField::Var& d) {
  int dims[NC_MAX_VAR_DIMS];
  d = NcField::Var{};
  d.id = var;
  // read_var keeps five-element start, count and stride arrays, so a variable of more dimensions
  // must be refused here. d.id is already set by then; callers drop the whole NcField when this
  // returns false.
  if (nc_inq_varndims(ncid, var, &d.ndims) != NC_NOERR || d.ndims > 5 ||
      nc_inq_vardimid(ncid, var, dims) != NC_NOERR) {
    return false;
  }
  for (int i = 0; i < d.ndims; ++i) {
    const std::string n = name_of_dim(ncid, dims[i]);
    std::size_t len = 0;
    // If this fails, len stays 0, and a dimension of no known name then refuses the variable.
    nc_inq_dimlen(ncid, dims[i], &len);
    if (n == "time") {
      d.at_time = i;
    } else if (n == "wave") {
      d.at_wave = i;
    } else if (n == "lev" || n == "level" || n == "plev") {
      d.at_lev = i;
    } else if (n == "lat" || n == "latitude") {
      d.at_lat = i;
    } else if (len != 1) {
      return false;  // a dimension of no field of recplot's
    }
  }
  return d.at_lat >= 0;
}

// An absent dimension (at = -1) counts as length 1, because the variable holds one value along it.
// A failed inquiry gives 0, which open_nc treats like an empty dimension and passes over.
std::size_t dim_length(int ncid, int var, int at) {
  if (at < 0) return 1;
  int dims[NC_MAX_VAR_DIMS];
  std::size_t n = 0;
  if (nc_inq_vardimid(ncid, var, dims) != NC_NOERR ||
      nc_inq_dimlen(ncid, dims[at], &n) != NC_NOERR) {
    return 0;
  }
  return n;
}

std::string dim_name(int ncid, int var, int at) {
  int dims[NC_MAX_VAR_DIMS];
  if (at < 0 || nc_inq_vardimid(ncid, var, dims) != NC_NOERR) return "";
  return name_of_dim(ncid, dims[at]);
}

// Rounds rather than truncates: a level stored as 499.9999 becomes 500, where a plain cast would
// give 499.
std::vector<std::int64_t> whole(const std::vector<double>& v) {
  std::vector<std::int64_t> w;
  for (double d : v) w.push_back(static_cast<std::int64_t>(std::llround(d)));
  return w;
}

}  // namespace

bool is_netcdf(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char b[8] = {};
  const std::size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  // The classic formats are told by "CDF" and a version byte, so four bytes suffice; HDF5 needs
  // all eight bytes of its signature, at the very start of the file.
  return (n >= 4 && std::memcmp(b, "CDF", 3) == 0 && (b[3] == 1 || b[3] == 2 || b[3] == 5)) ||
         (n == 8 && std::memcmp(b, "\x89HDF\r\n\x1a\n", 8) == 0);
}

std::string open_nc(const std::string& path, const std::string& name, const std::string& kind,
                    NcField& f) {
  const std::string shown = toolkit::shown(path);
  if (const int s = nc_open(path.c_str(), NC_NOWRITE, &f.ncid); s != NC_NOERR) {
    f.ncid = -1;
    f.unreadable = true;
    return shown + ": " + nc_why(s);
  }
  int nvars = 0;
  nc_inq_nvars(f.ncid, &nvars);
  // The kind is the outer loop, so with no kind given every variable is tried as "ZONL" before any
  // is tried as "FOUR", whatever their order in the file.
  for (const char* want : {"ZONL", "FOUR"}) {
    if (!kind.empty() && kind != want) continue;
    const bool four = std::string_view(want) == "FOUR";
    for (int v = 0; v < nvars; ++v) {
      char vn[NC_MAX_NAME + 1] = {};
      nc_type type = NC_NAT;
      if (nc_inq_varname(f.ncid, v, vn) != NC_NOERR ||
          nc_inq_vartype(f.ncid, v, &type) != NC_NOERR || type == NC_CHAR || type == NC_STRING) {
        continue;
      }
      std::string rec = vn;
      if (rec == "wave" || rec == "lat" || rec == "lev" || rec == "lon" || rec == "time") continue;
      // Each candidate fills a fresh field, so what a refused variable left behind goes with it; f
      // takes it over only once everything has been read.
      NcField g;
      g.ncid = f.ncid;
      auto sibling = [&](const std::string& n) {
        int id = -1;
        return nc_inq_varid(f.ncid, n.c_str(), &id) == NC_NOERR ? id : -1;
      };
      if (four) {
        // The _re variable stands for the pair: its _im partner must exist and have usable
        // dimensions, or the candidate is passed over.
        if (!rec.ends_with("_re")) continue;
        rec.resize(rec.size() - 3);
        const int im = sibling(rec + "_im");
        if (im < 0 || !place_dims(f.ncid, v, g.var) || !place_dims(f.ncid, im, g.im) ||
            g.var.at_wave < 0 || g.var.at_lev < 0) {
          continue;
        }
      } else if (rec.ends_with("_re") || rec.ends_with("_im")) {
        continue;
      } else if (rec.ends_with("_zm")) {
        // The zonal mean alone (its NAME_amp comes with NAME_amp).
        rec.resize(rec.size() - 3);
        // A zonal mean is read as a single wave, so one with a wave dimension of its own does not
        // qualify.
        if (sibling(rec + "_amp") >= 0 || !place_dims(f.ncid, v, g.zm) || g.zm.at_wave >= 0) {
          continue;
        }
      } else {
        if (rec.ends_with("_amp")) {
          rec.resize(rec.size() - 4);
          const int zm = sibling(rec + "_zm");
          // The zonal mean joins the amplitudes as wave 0; if it exists but cannot be placed, the
          // amplitudes are passed over as well.
          if (zm >= 0 && (!place_dims(f.ncid, zm, g.zm) || g.zm.at_wave >= 0)) continue;
        }
        if (!place_dims(f.ncid, v, g.var) || g.var.at_wave < 0) continue;
      }
      // Compared after the suffix is cut, so asking for "T" finds T_amp, T_zm or T_re.
      if (!name.empty() && rec != name) continue;
      g.name = rec;
      g.four = four;
      const NcField::Var& shape = g.var.id >= 0 ? g.var : g.zm;
      const int sv = shape.id;
      // nw counts only the waves of g.var and is 0 for a zonal mean alone, which is why the test
      // below refuses nw == 0 only when g.var is in use.
      const std::size_t nw = g.var.id >= 0 ? dim_length(f.ncid, sv, shape.at_wave) : 0,
                        nl = dim_length(f.ncid, sv, shape.at_lev),
                        nj = dim_length(f.ncid, sv, shape.at_lat),
                        nt = dim_length(f.ncid, sv, shape.at_time);
      if ((g.var.id >= 0 && nw == 0) || nl == 0 || nj == 0 || nt == 0) continue;
      std::vector<double> w = g.var.id >= 0
                                  ? coordinate(f.ncid, dim_name(f.ncid, sv, shape.at_wave), nw)
                                  : std::vector<double>{};
      // A field without a level dimension gets one level of value 0, matching the length 1 that
      // dim_length gives.
      std::vector<double> l = shape.at_lev >= 0
                                  ? coordinate(f.ncid, dim_name(f.ncid, sv, shape.at_lev), nl)
                                  : std::vector<double>{0};
      g.lats = coordinate(f.ncid, dim_name(f.ncid, sv, shape.at_lat), nj);
      // coordinate() returns an empty vector on failure, so a size mismatch means missing or
      // unreadable coordinates. This ends the search with an error instead of trying the next
      // variable.
      if (w.size() != nw || l.size() != nl || g.lats.size() != nj) {
        return shown + ": " + vn + " has no coordinate values of its dimensions";
      }
      // Must follow the size check above, since nw leaves this wave out. Amplitude waves 1, 2, 3
      // become 0, 1, 2, 3; a zonal mean alone becomes just 0.
      if (g.zm.id >= 0) w.insert(w.begin(), 0.0);  // the zonal mean is wave 0
      g.waves = whole(w);
      g.levels = whole(l);
      g.level_values = l;
      if (shape.at_lev >= 0) {
        int lv = -1;
        if (nc_inq_varid(f.ncid, dim_name(f.ncid, sv, shape.at_lev).c_str(), &lv) == NC_NOERR) {
          g.level_units = text_attribute(f.ncid, lv, "units");
        }
      }
      g.times = shape.at_time >= 0 ? coordinate(f.ncid, "time", nt) : std::vector<double>{};
      // Keeps one entry per set even where the times are absent or unreadable, so times.size()
      // still tells the number of sets.
      if (g.times.size() != nt) g.times.assign(nt, std::nan(""));
      int tv = -1;
      if (nc_inq_varid(f.ncid, "time", &tv) == NC_NOERR)
        g.time_units = text_attribute(f.ncid, tv, "units");
      // lat_bnds (nlat x 2), where the file has them.
      const std::string bn = text_attribute(
          f.ncid,
          [&] {
            // This lookup finds the variable, as g.lats was read from it just above.
            int lv = -1;
            nc_inq_varid(f.ncid, dim_name(f.ncid, sv, shape.at_lat).c_str(), &lv);
            return lv;
          }(),
          "bounds");
      // The shape must be proved nlat x 2 before the read, because nc_get_var_double writes the
      // whole variable into the 2 * nj values. Bounds that fail any step are left empty and the
      // field is still used.
      int bv = -1, bnd = 0;
      if (!bn.empty() && nc_inq_varid(f.ncid, bn.c_str(), &bv) == NC_NOERR &&
          nc_inq_varndims(f.ncid, bv, &bnd) == NC_NOERR && bnd == 2 &&
          dim_length(f.ncid, bv, 0) == nj && dim_length(f.ncid, bv, 1) == 2) {
        g.lat_bounds.resize(2 * nj);
        if (nc_get_var_double(f.ncid, bv, g.lat_bounds.data()) != NC_NOERR) g.lat_bounds.clear();
      }
      f = g;
      return "";
    }
  }
  const std::string what = kind.empty() ? "\"ZONL\" or \"FOUR\"" : "\"" + kind + "\"";
  // Nothing to draw, so the file is closed here; ncid = -1 makes a later close_nc do nothing.
  nc_close(f.ncid);
  f.ncid = -1;
  return shown + ": no " + what + " field" +
         (name.empty() ? "" : " named " + toolkit::shown(name)) +
         " to draw (a variable over wave, lev and lat, or NAME_re and NAME_im)";
}

namespace {

// Set `s` of variable `d` (its waves nw, placed from wave `w0` on) into
// out[(w * nlev + l) * nlat + j].
std::string read_var(const NcField& f, const NcField::Var& d, std::size_t s, std::size_t nw,
                     std::size_t w0, std::vector<double>& out) {
  const std::size_t nl = f.levels.size(), nj = f.lats.size();
  // Dimensions not named below keep start 0 and count 1, which suits the length-1 ones that
  // place_dims let through.
  std::size_t start[5] = {0, 0, 0, 0, 0}, count[5] = {1, 1, 1, 1, 1};
  if (d.at_time >= 0) start[d.at_time] = s;
  if (d.at_wave >= 0) count[d.at_wave] = nw;
  if (d.at_lev >= 0) count[d.at_lev] = nl;
  count[d.at_lat] = nj;
  // The variable's strides, its last dimension fastest.
  std::size_t stride[5] = {0, 0, 0, 0, 0};
  // For lev, lat, wave of lengths 3, 4, 2 the strides are 8, 2, 1. Wave 1, level 0, latitude 2 is
  // then raw[2 * 2 + 1] = raw[5] and, with w0 = 0, goes to out[(1 * 3 + 0) * 4 + 2] = out[14].
  std::size_t k = 1;
  for (int i = d.ndims - 1; i >= 0; --i) {
    stride[i] = k;
    k *= count[i];
  }
  std::vector<double> raw(nw * nl * nj);
  if (const int st = nc_get_vara_double(f.ncid, d.id, start, count, raw.data()); st != NC_NOERR) {
    return nc_why(st);
  }
  // These defaults stand where the variable lacks the attribute. NaN equals nothing, so without
  // missing_value that comparison never matches.
  double fill = NC_FILL_DOUBLE, missing = NAN;
  nc_get_att_double(f.ncid, d.id, "_FillValue", &fill);
  nc_get_att_double(f.ncid, d.id, "missing_value", &missing);
  for (std::size_t w = 0; w < nw; ++w) {
    for (std::size_t l = 0; l < nl; ++l) {
      for (std::size_t j = 0; j < nj; ++j) {
        std::size_t at = j * stride[d.at_lat];
        if (d.at_wave >= 0) at += w * stride[d.at_wave];
        if (d.at_lev >= 0) at += l * stride[d.at_lev];
        const double v = raw[at];
        out[((w0 + w) * nl + l) * nj + j] = v == fill || v == missing ? NAN : v;
      }
    }
  }
  return "";
}

}  // namespace

std::string read_nc_set(const NcField& f, std::size_t s, std::vector<double>& re,
                        std::vector<double>& im) {
  const std::size_t nw = f.waves.size(), n = nw * f.levels.size() * f.lats.size();
  re.assign(n, NAN);
  // With a zonal mean, slot 0 is its own and the amplitudes start at slot 1: of 4 waves, g.var
  // supplies nw - w0 = 3. "FOUR" fields have no zm, so both parts fill all slots from 0.
  const std::size_t w0 = f.zm.id >= 0 ? 1 : 0;
  if (f.zm.id >= 0) {
    if (std::string why = read_var(f, f.zm, s, 1, 0, re); !why.empty()) return why;
  }
  if (f.var.id >= 0) {
    if (std::string why = read_var(f, f.var, s, nw - w0, w0, re); !why.empty()) return why;
  }
  if (f.four) {
    im.assign(n, NAN);
    return read_var(f, f.im, s, nw, 0, im);
  }
  return "";
}

// Resetting ncid lets this be called twice, or after open_nc failed.
void close_nc(NcField& f) {
  if (f.ncid >= 0) nc_close(f.ncid);
  f.ncid = -1;
}

}  // namespace recplot
