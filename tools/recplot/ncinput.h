// recplot's netCDF input: a file that rec2nc wrote, or what the chain's
// operators made of one (cdo timmean, ncra, ncks -d), read by its variables
// and coordinates: a "ZONL" field is a variable over the dimensions wave,
// lev and lat (and time), in any order; a "FOUR" field the pair NAME_re and
// NAME_im over time, lev, lat and wave. Coordinates may be of any numeric
// type (the operators write doubles where rec2nc wrote integers); values
// equal to the variable's _FillValue or missing_value are missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recplot {

// Whether the file begins as a netCDF file does (classic, 64-bit offset,
// CDF-5, or netCDF-4/HDF5).
bool is_netcdf(const std::string& path);

struct NcField {
  std::string name;  // the record name (the variable's, less _re for "FOUR")
  bool four = false;
  std::vector<std::int64_t> waves, levels;  // coordinate values, to the nearest whole number
  std::vector<double> level_values;         // the level coordinate's values as they are
  std::vector<double> lats;                 // degrees north, in the file's order
  std::vector<double> lat_bounds;           // each row's two bounds, where the file has them
  std::vector<double> times;                // one a set
  std::string time_units, time_calendar;    // "" where time has none
  std::string level_units;                  // the level coordinate's units ("" for none)
  // The netCDF side: the file, and for each variable read where each
  // dimension stands among its own (-1: not among them, one value); other
  // dimensions of length 1 (a zonal mean's lon) are passed over.
  struct Var {
    int id = -1, ndims = 0;
    int at_time = -1, at_wave = -1, at_lev = -1, at_lat = -1;
  };
  int ncid = -1;
  Var var, im;  // the waves ("ZONL": all, or 1 and up beside `zm`), "FOUR"'s imaginary parts
  Var zm;       // rec2nc's NAME_zm: the zonal mean, wave 0, apart from NAME_amp
  bool unreadable = false;  // open_nc failed to open the file at all
};

// Opens `path` and finds its field: named `name` (or the first), of `kind`
// ("ZONL", "FOUR" or "" for either: "ZONL" first). Returns "" or why not
// ("PATH: ..." the reason).
std::string open_nc(const std::string& path, const std::string& name, const std::string& kind,
                    NcField& f);

// The values of set `s`: out[(w * nlev + l) * nlat + j] ("FOUR": the real
// parts in `re`, the imaginary in `im`), missing values as NaN. Returns ""
// or why the read failed.
std::string read_nc_set(const NcField& f, std::size_t s, std::vector<double>& re,
                        std::vector<double>& im);

void close_nc(NcField& f);

}  // namespace recplot
