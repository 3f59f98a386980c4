// rec2nc: a record file as a netCDF-4 file following the CF conventions,
// every value as the library reads it from the record file.
//
//   rec2nc [OPTIONS] IN OUT.nc
//
// Variables (docs/man/rec2nc.1 has the whole layout):
//   "ZONL" NAME        NAME(time, wave, lev, lat)
//   "FOUR" NAME        NAME_re, NAME_im(time, lev, lat, wave), NAME_step(time, lev)
//   any other KIND     KIND_NAME(KIND_NAME_record, KIND_NAME_dim2, KIND_NAME_dim1)
//                      (_re and _im for "SPEC"), with _step, _level, _extra per record
//   "LABL", "CHAR"     global text attributes KIND_NAME_N
// The file is written under a temporary name beside OUT.nc and renamed
// onto it once whole. Exit status 0 when every record is in OUT, 1 when
// OUT was written but some records were left out or refused (one line each
// on the standard error stream) or IN holds no record (nothing written),
// 2 when OUT could not be written or the command line is wrong (OUT is then
// as it was).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobenv/cli.h"
#include "jobenv/unitio.h"
#include "jobenv/version.h"
#include "ncfile.h"
#include "output.h"
#include "recgrid.h"

namespace {

// The zlib level of the data variables unless -z says otherwise: level 1
// gives most of what deflate saves at a fraction of the time of the higher
// levels (rec2nc(1) has the figures).
constexpr int kDefaultDeflate = 1;

constexpr std::string_view kUsage = "usage: rec2nc [OPTIONS] IN OUT.nc";
constexpr std::string_view kHelp =
    "Writes the records of the record file IN as the netCDF-4 file OUT.nc (CF conventions).\n"
    "  -b, -l               read IN as big-endian or little-endian (default: found from\n"
    "                       the file, or GFORTRAN_CONVERT_UNIT when it is set)\n"
    "  --lat=gauss          latitudes of the rows: Gaussian, row 1 southernmost (default);\n"
    "                       gauss-ns: row 1 northernmost; regular, regular-ns: centres of\n"
    "                       equal bands; index: the row numbers 1 .. nlat\n"
    "  --lev-units=UNITS    units of lev; hPa, Pa or mbar make it air_pressure, positive down\n"
    "  --lev-positive=DIR   up or down: the direction in which lev grows\n"
    "  --units=UNITS        units of the data variables\n"
    "  --time-units=UNITS   a CF time (\"hours since 1979-01-01 00:00:00\"), with\n"
    "  --step-length=X      time units per model step (\"FOUR\") or per set (\"ZONL\")\n"
    "  --time-start=T       the time of step or set 0 (default 0)\n"
    "  --calendar=NAME      the CF calendar (default standard)\n"
    "  --double             64-bit reals even where every value is a 32-bit real\n"
    "  -z N, --deflate=N    zlib level 0 (none) to 9, with shuffle (default 1)\n"
    "  -f nc4|nc4c          netCDF-4, or netCDF-4 classic model (default nc4)\n"
    "  --force              replace OUT.nc even when it is not a netCDF file\n"
    "See rec2nc(1) for the variables.\n";

struct Options {
  std::string in, out;
  char order = 0;  // 'b', 'l' or 0 (found from the file)
  bool force = false;
  rec2nc::Settings nc;
};

rec2nc::Output g_out;
rec2nc::NcFile* g_nc = nullptr;

std::string shown(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string t;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      t += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      t += "\\x";
      t += kHex[c >> 4];
      t += kHex[c & 15];
    } else {
      t += static_cast<char>(c);
    }
  }
  return t;
}

void say(const std::string& line) { std::fprintf(stderr, "rec2nc: %s\n", shown(line).c_str()); }

[[noreturn]] void fail(const std::string& why) {
  say(why);
  if (g_nc != nullptr) g_nc->abandon();
  g_out.discard();
  std::exit(2);
}

[[noreturn]] void usage_error(const std::string& why) {
  say(why);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kUsage.size()), kUsage.data());
  std::exit(2);
}

// Interrupted, the run takes its temporary file with it.
extern "C" void on_signal(int sig) {
  g_out.discard();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

double number(std::string_view option, std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const double x = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || errno != 0 || !std::isfinite(x)) {
    usage_error(std::string(option) + ": not a number: \"" + s + "\"");
  }
  return x;
}

bool is_calendar(std::string_view c) {
  for (std::string_view k : {"standard", "gregorian", "proleptic_gregorian", "noleap", "365_day",
                             "all_leap", "366_day", "360_day", "julian", "none"}) {
    if (c == k) return true;
  }
  return false;
}

Options parse(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    if (a == "--help" || a == "-h" || a == "--version") {
      const char* one[] = {argv[0], argv[i], nullptr};
      unitio::answer_help_or_version(2, one, {"rec2nc", kUsage, kHelp, true});
    }
  }
  Options o;
  o.nc.deflate = kDefaultDeflate;
  bool step_length = false, time_start = false;
  std::vector<std::string> files;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (options_end || a.size() < 2 || a[0] != '-') {
      files.emplace_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    // --name=value or --name value; -z N, -zN, -f FMT.
    std::string_view key = a, value;
    bool has_value = false;
    if (const auto eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
      key = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    } else if (!a.starts_with("--") && a.size() > 2 && (a[1] == 'z' || a[1] == 'f')) {
      key = a.substr(0, 2);
      value = a.substr(2);
      has_value = true;
    }
    auto take = [&]() -> std::string_view {
      if (has_value) return value;
      if (i + 1 >= argc) usage_error(std::string(key) + ": a value is missing");
      return argv[++i];
    };
    if (key == "-b" || key == "-l") {
      o.order = key[1];
    } else if (key == "--lat") {
      const std::string_view v = take();
      if (!recgrid::parse_lat(v, o.nc.lat)) usage_error("unknown latitudes: " + std::string(v));
    } else if (key == "--lev-units") {
      o.nc.lev_units = take();
    } else if (key == "--lev-positive") {
      o.nc.lev_positive = take();
      if (o.nc.lev_positive != "up" && o.nc.lev_positive != "down") {
        usage_error("--lev-positive: up or down, not \"" + o.nc.lev_positive + "\"");
      }
    } else if (key == "--units") {
      o.nc.units = take();
    } else if (key == "--time-units") {
      o.nc.time_units = take();
      if (o.nc.time_units.find(" since ") == std::string::npos) {
        usage_error("--time-units: \"UNITS since DATE\", not \"" + o.nc.time_units + "\"");
      }
    } else if (key == "--step-length") {
      o.nc.step_length = number(key, take());
      step_length = true;
    } else if (key == "--time-start") {
      o.nc.time_start = number(key, take());
      time_start = true;
    } else if (key == "--calendar") {
      o.nc.calendar = take();
      if (!is_calendar(o.nc.calendar)) usage_error("--calendar: unknown calendar \"" + o.nc.calendar + "\"");
    } else if (key == "--double") {
      o.nc.force_double = true;
    } else if (key == "-z" || key == "--deflate") {
      const std::string_view v = take();
      if (v.size() != 1 || v[0] < '0' || v[0] > '9') {
        usage_error(std::string(key) + ": a level from 0 to 9, not \"" + std::string(v) + "\"");
      }
      o.nc.deflate = v[0] - '0';
    } else if (key == "-f" || key == "--format") {
      const std::string_view v = take();
      if (v != "nc4" && v != "nc4c") usage_error(std::string(key) + ": nc4 or nc4c, not \"" + std::string(v) + "\"");
      o.nc.classic = v == "nc4c";
    } else if (key == "--force") {
      o.force = true;
    } else {
      usage_error("unknown option \"" + std::string(a) + "\" (a file whose name begins with \"-\" is named ./" +
                  std::string(a) + ")");
    }
  }
  if (files.size() != 2) usage_error(files.size() < 2 ? "too few file names" : "too many file names");
  if (o.nc.time_units.empty() != !step_length) {
    usage_error("--time-units and --step-length go together");
  }
  if (o.nc.time_units.empty() && (time_start || !o.nc.calendar.empty())) {
    usage_error("--time-start and --calendar need --time-units and --step-length");
  }
  o.in = files[0];
  o.out = files[1];
  return o;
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

std::vector<std::pair<std::string, std::string>> global_attributes(int argc, char** argv,
                                                                   const Options& o,
                                                                   const std::string& order) {
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  std::string history = std::string(when) + ": rec2nc";
  for (int i = 1; i < argc; ++i) {
    history += ' ';
    history += shell_word(argv[i]);
  }
  return {{"Conventions", "CF-1.8"},
          {"title", "records of " + o.in},
          {"source", "wavamp record file " + o.in + " (" + order + "), read by rec2nc (wavamp) " +
                         std::string(wavamp_version::kVersion)},
          {"history", history}};
}

}  // namespace

int main(int argc, char** argv) {
  // Parse: nothing is opened before the command line is known to be whole.
  const Options opt = parse(argc, argv);
  recgrid::start_tool(argc, argv, {"rec2nc", kUsage, kHelp, true});

  // Open: the output looked at, then the input (a regular file: it is read
  // twice) opened and its labels scanned.
  if (const std::string why = g_out.check(opt.out, opt.force); !why.empty()) fail(why);
  struct stat st {};
  if (::stat(opt.in.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fail(opt.in + ": is not a regular file; rec2nc reads its input twice (write it to a file first)");
  }
  recgrid::Input input = recgrid::open_input(opt.in, opt.out, opt.order,
                                             "the output must be another file", fail);
  recgrid::Scan& scan = input.scan;
  if (scan.labels.empty()) {
    for (const std::string& p : scan.problems) say(p);
    say(opt.in + ": holds no record; nothing written (" + opt.out + " is left as it was)");
    return 1;
  }

  // Define: the file under its temporary name.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, on_signal);
  std::string why;
  const std::string temp = g_out.create_temporary(why);
  if (temp.empty()) fail(why);
  rec2nc::NcFile nc(opt.nc, scan, fail);
  g_nc = &nc;
  nc.define(1, temp, opt.out, global_attributes(argc, argv, opt, input.order));

  // Write: every value, then the file closed and put in place.
  nc.write(1);
  nc.close();
  g_nc = nullptr;
  if (const std::string failed = g_out.commit(); !failed.empty()) fail(failed);

  // Report.
  for (const std::string& p : scan.problems) say(p);
  unitio::write_line(unitio::kStdout,
                     shown("rec2nc: " + opt.in + " (" + input.order + "): " +
                           std::to_string(nc.records_written()) + " of " +
                           std::to_string(scan.labels.size()) + " records written to " + opt.out +
                           ":" + (nc.summary().empty() ? " (no variable)" : nc.summary())));
  unitio::flush_all();
  return scan.problems.empty() ? 0 : 1;
}
