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
// on the standard error stream) or IN holds no record that can be written
// (nothing written),
// 2 when OUT could not be written, IN cannot be read as a record file (its
// first record fails) or the command line is wrong (OUT is then as it was).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobenv/unitio.h"
#include "ncfile.h"
#include "options.h"
#include "output.h"
#include "recgrid.h"
#include "toolkit.h"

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
    "                       equal bands; regular-poles, regular-poles-ns: equally spaced\n"
    "                       from pole to pole; index: the row numbers 1 .. nlat\n"
    "  --lev-units=UNITS    units of lev; a pressure unit (hPa, hpa, mbar, mb, Pa, ...)\n"
    "                       makes it air_pressure, positive down\n"
    "  --lev-positive=DIR   up or down: the direction in which lev grows\n"
    "  --units=UNITS        units of the data variables; --units=TEMP:K,U:m s-1 per field\n"
    "  --attr=FIELD:NAME=VALUE  an attribute of FIELD's variables (standard_name=...)\n"
    "  --steps-from=FOUR    \"ZONL\" sets timed by the steps of the \"FOUR\" file they\n"
    "                       were made from (the way to join pieces of a run)\n"
    "  --time-units=UNITS   a CF time (\"hours since 1979-01-01 00:00:00\"), with\n"
    "  --step-length=X      time units per model step (\"FOUR\", --steps-from) or per set\n"
    "  --time-start=T       the time of step or set 0 (default 0); alone, the step or\n"
    "                       set index plus T\n"
    "  --calendar=NAME      the CF calendar (default standard)\n"
    "  --one-variable       a \"ZONL\" field as one variable NAME, in place of NAME_zm\n"
    "                       (the zonal mean) and NAME_amp (the waves' amplitudes)\n"
    "  --float              32-bit reals for fields of packed records (density 2 and up)\n"
    "  --double             64-bit reals even where every value is a 32-bit real\n"
    "  -z N, --deflate=N    zlib level 0 (none) to 9, with shuffle (default 1)\n"
    "  -f nc4|nc4c          netCDF-4, or netCDF-4 classic model (default nc4)\n"
    "  --force              replace OUT.nc even when it is not a netCDF file\n"
    "OUT.nc is written beside itself under a temporary name and renamed into place once\n"
    "whole. Exit status 0; 1 when records were left out, IN holds none, or IN does\n"
    "not belong with the --steps-from file (each named on the standard error stream);\n"
    "2 for a command line, input or output that cannot be used, a field --units or\n"
    "--attr names that IN lacks, or a failed write (OUT.nc is then as it was). See\n"
    "rec2nc(1) for the variables.\n";

enum Id {
  kLat = 1,
  kLevUnits,
  kLevPositive,
  kUnits,
  kTimeUnits,
  kStepLength,
  kTimeStart,
  kCalendar,
  kDouble,
  kFloat,
  kAttr,
  kStepsFrom,
  kOneVariable,
  kDeflate,
  kFormat,
  kForce
};
constexpr toolkit::Option kOptions[] = {
    toolkit::kByteOrderOptions[0],
    toolkit::kByteOrderOptions[1],
    {.id = kLat, .name = "lat", .value = true},
    {.id = kLevUnits, .name = "lev-units", .value = true},
    {.id = kLevPositive, .name = "lev-positive", .value = true},
    {.id = kUnits, .name = "units", .value = true},
    {.id = kTimeUnits, .name = "time-units", .value = true},
    {.id = kStepLength, .name = "step-length", .value = true},
    {.id = kTimeStart, .name = "time-start", .value = true},
    {.id = kCalendar, .name = "calendar", .value = true},
    {.id = kDouble, .name = "double"},
    {.id = kFloat, .name = "float"},
    {.id = kAttr, .name = "attr", .value = true},
    {.id = kStepsFrom, .name = "steps-from", .value = true},
    {.id = kOneVariable, .name = "one-variable"},
    {.id = kDeflate, .letter = 'z', .name = "deflate", .value = true},
    {.id = kFormat, .letter = 'f', .name = "format", .value = true},
    {.id = kForce, .name = "force"},
};
constexpr toolkit::Tool kTool{{"rec2nc", kUsage, kHelp, true}, kOptions};

struct Options {
  std::string in, out;
  bool lat_given = false;  // --lat: told when the file's grid record gives the latitudes
  char order = 0;          // 'b', 'l' or 0 (found from the file)
  bool force = false;
  dataset::Choices choices;  // the file's options, and the "FOUR" file of --steps-from
  // The fields (or, for --attr, variables) that --units and --attr name,
  // each with its option, for one the input does not hold.
  struct Named {
    std::string field, arg;
    bool variable = false;  // a variable's name will do
  };
  std::vector<Named> named;
};

rec2nc::Output g_out;

// How many passes over the input (WAVAMP_REC2NC_PASSES: "2" always two,
// "1" one or a failure; unset: one where the file allows it).
rec2nc::Passes passes() {
  const char* env = std::getenv("WAVAMP_REC2NC_PASSES");
  if (env == nullptr || env[0] == '\0') return rec2nc::Passes::one_where_possible;
  const std::string_view v(env);
  if (v == "1") return rec2nc::Passes::one_only;
  if (v == "2") return rec2nc::Passes::two;
  toolkit::usage_error("WAVAMP_REC2NC_PASSES=" + toolkit::shown(v) + ": 1 or 2");
}

// A line on the standard error stream (recgrid's lines come with their
// label bytes escaped).
void say(const std::string& line) { toolkit::warn(line); }

// The option of the command line that sets each choice, as its refusals
// name it.
std::string option_name(dataset::Choice c) {
  switch (c) {
    case dataset::Choice::lat:
      return "--lat";
    case dataset::Choice::lev_units:
      return "--lev-units";
    case dataset::Choice::lev_positive:
      return "--lev-positive";
    case dataset::Choice::units:
      return "--units";
    case dataset::Choice::attr:
      return "--attr";
    case dataset::Choice::steps_from:
      return "--steps-from";
    case dataset::Choice::time_units:
      return "--time-units";
    case dataset::Choice::step_length:
      return "--step-length";
    case dataset::Choice::time_start:
      return "--time-start";
    case dataset::Choice::calendar:
      return "--calendar";
    case dataset::Choice::one_variable:
      return "--one-variable";
    case dataset::Choice::float32:
      return "--float";
    case dataset::Choice::force_double:
      return "--double";
    case dataset::Choice::deflate:
      return "--deflate";
    case dataset::Choice::format:
      return "--format";
  }
  return "";
}

// --units=UNITS for every field, or FIELD:UNITS,FIELD:UNITS,... for each.
void take_units(Options& o, const std::string& arg, const std::string& value) {
  if (value.find(':') == std::string::npos) {
    (void)o.choices.take(dataset::Choice::units, value);
    return;
  }
  std::string_view rest = value;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == item.size()) {
      toolkit::usage_error(toolkit::shown(arg) + ": FIELD:UNITS, separated by commas (\"" +
                           toolkit::shown(item) + "\")");
    }
    const std::string field(item.substr(0, colon));
    o.choices.take_field_units(field, std::string(item.substr(colon + 1)));
    o.named.push_back({field, arg, false});
    if (comma == std::string_view::npos) return;
    rest.remove_prefix(comma + 1);
  }
}

// --attr=FIELD:NAME=VALUE.
void take_attribute(Options& o, const std::string& arg, const std::string& value) {
  const std::size_t colon = value.find(':');
  const std::size_t eq = colon == std::string::npos ? colon : value.find('=', colon);
  if (colon == std::string::npos || colon == 0 || eq == std::string::npos) {
    toolkit::usage_error(toolkit::shown(arg) + ": FIELD:NAME=VALUE");
  }
  const std::string field = value.substr(0, colon), name = value.substr(colon + 1, eq - colon - 1);
  if (const dataset::Said s = o.choices.take_attribute(field, name, value.substr(eq + 1));
      s.refused) {
    toolkit::usage_error(toolkit::shown(arg) + ": " + s.words);
  }
  o.named.push_back({field, arg, true});
}

// netCDF's close, where HDF5's fails (its last write to the file), looks at
// the objects of the file it has just let go and dies of it (SIGSEGV): a
// death there is the failed close, reported as one, the temporary file
// removed, status 2. Only async-signal-safe calls in the handler.
extern "C" void on_close_crash(int) {
  g_out.discard();
  static constexpr char kSaid[] =
      "rec2nc: the netCDF file could not be closed (its last write failed); the output is left "
      "as it was\n";
  [[maybe_unused]] const ssize_t n = ::write(2, kSaid, sizeof kSaid - 1);
  std::_Exit(toolkit::kFailure);
}
void close_guarded(rec2nc::NcFile& nc) {
  struct sigaction crash {
  }, old_segv{}, old_bus{};
  crash.sa_handler = on_close_crash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = static_cast<int>(SA_RESETHAND);
  ::sigaction(SIGSEGV, &crash, &old_segv);
  ::sigaction(SIGBUS, &crash, &old_bus);
  nc.close();
  ::sigaction(SIGSEGV, &old_segv, nullptr);
  ::sigaction(SIGBUS, &old_bus, nullptr);
}

// The file put in place (or written to the device or pipe).
void commit() {
  if (const std::string failed = g_out.commit(); !failed.empty()) toolkit::fail(failed);
}

// The choice each option of a value sets, for those that take it as it is
// (none: one of its own syntax, or no choice).
std::optional<dataset::Choice> choice_of(int id) {
  switch (id) {
    case kLat:
      return dataset::Choice::lat;
    case kLevUnits:
      return dataset::Choice::lev_units;
    case kLevPositive:
      return dataset::Choice::lev_positive;
    case kStepsFrom:
      return dataset::Choice::steps_from;
    case kTimeUnits:
      return dataset::Choice::time_units;
    case kStepLength:
      return dataset::Choice::step_length;
    case kTimeStart:
      return dataset::Choice::time_start;
    case kCalendar:
      return dataset::Choice::calendar;
    case kDeflate:
      return dataset::Choice::deflate;
    case kFormat:
      return dataset::Choice::format;
    default:
      return std::nullopt;
  }
}

Options parse(int argc, char** argv) {
  Options o;
  o.choices.options.deflate = kDefaultDeflate;
  std::vector<std::string> files;
  for (const toolkit::Arg& a : toolkit::start(kTool, argc, argv)) {
    const std::string arg = a.given();
    const std::string value(a.value);
    // Each option checked as it comes, so that the first wrong one of the
    // command line is the one named.
    if (const std::optional<dataset::Choice> c = choice_of(a.id)) {
      const dataset::Said s = o.choices.take(*c, value);
      if (s.refused) toolkit::usage_error(arg + ": " + s.words);
      if (!s.words.empty()) toolkit::warn(toolkit::shown(arg) + ": " + s.words);
      if (a.id == kLat) o.lat_given = true;
      continue;
    }
    switch (a.id) {
      case kUnits:
        take_units(o, arg, value);
        break;
      case kAttr:
        take_attribute(o, arg, value);
        break;
      case kOneVariable:
        o.choices.take(dataset::Choice::one_variable);
        break;
      case kFloat:
        o.choices.take(dataset::Choice::float32);
        break;
      case kDouble:
        o.choices.take(dataset::Choice::force_double);
        break;
      case kForce:
        o.force = true;
        break;
      case toolkit::kOperand:
        if (a.value.empty()) toolkit::usage_error("an empty file name");
        files.push_back(value);
        break;
      default:
        toolkit::note_byte_order(a, o.order);
    }
  }
  if (files.size() < 2) toolkit::usage_error(files.empty() ? "no file names" : "no output file");
  if (files.size() > 2) {
    toolkit::usage_error("more than two file names (\"" + files[2] + "\" after IN and OUT.nc)");
  }
  if (const std::string why = o.choices.check(option_name); !why.empty()) {
    toolkit::usage_error(why);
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

// What the grid record of the --steps-from file gives a "ZONL" file of
// `nlat` rows that has none of its own, for the listing ("" for nothing);
// what it cannot give, or makes of no effect, said on standard error.
std::string steps_grid(const Options& o, const recgrid::Scan& four, std::int64_t nlat) {
  std::string line;
  for (const std::string& note : dataset::steps_grid_notes(
           four, o.choices.steps_from, nlat, o.choices.options, o.lat_given ? "--lat" : "", line)) {
    say(note);
  }
  return line;
}

dataset::Globals global_attributes(int argc, char** argv, const Options& o,
                                   const std::string& order) {
  // The time of the run, or SOURCE_DATE_EPOCH's (seconds since 1970) where
  // it is set: files made again from the same input, byte for byte the same.
  char when[32];
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr) {
    std::int64_t t = 0;
    if (toolkit::parse_integer(epoch, 0, INT64_C(253402300799), t))
      now = static_cast<std::time_t>(t);
  }
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  std::string history = std::string(when) + ": rec2nc";
  for (int i = 1; i < argc; ++i) {
    history += ' ';
    history += shell_word(argv[i]);
  }
  dataset::Globals g = dataset::globals(o.in, order);
  g.emplace_back("history", history);
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  // Parse: nothing is opened before the command line is known to be whole.
  Options opt = parse(argc, argv);
  rec2nc::Settings& settings = opt.choices.options;
  const std::string& steps_from = opt.choices.steps_from;
  const rec2nc::Passes pass = passes();

  // Open: the output looked at (a swapped command line stops here) and the
  // input (a regular file: it may be read twice) opened; nothing is written yet.
  if (const std::string why = g_out.check(opt.out, opt.in, opt.force); !why.empty())
    toolkit::fail(why);
  // The "FOUR" file of --steps-from first (in the byte order it shows):
  // the steps of its complete sets go into the plan.
  recgrid::Input four;
  if (!steps_from.empty()) {
    constexpr int kStepsUnit = 3;
    if (const std::string why = recgrid::steps_file_fault(
            steps_from, "--steps-from=" + toolkit::shown(steps_from), "--steps-from");
        !why.empty()) {
      toolkit::fail(why);
    }
    four = recgrid::open_input(steps_from, opt.out, 0, "the output must be another file", true,
                               kStepsUnit);
    unitio::close_unit(kStepsUnit);
    for (const recgrid::Field& f : four.scan.fields) {
      if (f.layout == recgrid::Layout::four && settings.set_steps.count(f.name) == 0) {
        settings.set_steps[f.name] = recgrid::complete_steps(f);
      }
    }
    // Its grid record stands in for one the input lacks (wavamp's
    // cross-sections carry none).
    settings.has_steps_grid = four.scan.has_grid;
    settings.steps_grid = four.scan.grid;
  }
  recgrid::Input input =
      recgrid::open_input(opt.in, opt.out, opt.order, "the output must be another file", false);
  recgrid::Scan& scan = input.scan;

  // Scan, and write as the records are read where the file allows: the
  // temporary file is made only once there is something to define.
  std::string temp;
  const auto make_temporary = [&] {
    std::string why;
    temp = g_out.create_temporary(why);
    if (temp.empty()) toolkit::fail(why);
    return temp;
  };
  const dataset::Globals globals = global_attributes(argc, argv, opt, input.order);
  rec2nc::NcFile nc(settings, scan, opt.out);
  bool written = false;
  std::string why_not;
  if (pass == rec2nc::Passes::two) {
    bool all_taken = false;
    recgrid::scan_taking(1, input.file_words, scan, {}, all_taken);
  } else {
    written = nc.write_in_one_pass(1, input.file_words, make_temporary, globals, why_not);
  }
  recgrid::check_scanned(input, opt.in);
  for (const std::string& note : dataset::grid_notes(scan, opt.lat_given ? "--lat" : "")) say(note);
  // With --steps-from, the "ZONL" fields made from the "FOUR" file's.
  // Refused first, so that a "FOUR" file that does not belong is named
  // alone, without notes on a grid record that gives the input nothing.
  std::string grid_from;  // what the "FOUR" file's grid record gave, for the listing
  if (!steps_from.empty()) {
    if (const std::string why =
            dataset::steps_refusal(scan, opt.in, four.scan, steps_from, "--steps-from");
        !why.empty()) {
      toolkit::fail(why + "; nothing written", toolkit::kIncomplete);
    }
    const auto zonl = std::find_if(scan.fields.begin(), scan.fields.end(),
                                   [](const auto& f) { return f.layout == recgrid::Layout::zonl; });
    if (zonl != scan.fields.end() && !scan.has_grid) {
      grid_from = steps_grid(opt, four.scan, zonl->nlat);
    }
  }
  if (scan.placed == 0) {
    // No record, or none that can be written: no file of nothing.
    for (const std::string& p : scan.problems) say(p);
    say(toolkit::shown(opt.in) +
        (scan.records == 0 ? ": holds no record" : ": holds no record that can be written") +
        "; nothing written (" + toolkit::shown(opt.out) + " is left as it was)");
    toolkit::finish(toolkit::kIncomplete);
  }

  // Otherwise: define from the whole scan, then every value.
  if (!written && pass == rec2nc::Passes::one_only) {
    toolkit::fail("WAVAMP_REC2NC_PASSES=1: " + toolkit::shown(opt.in) +
                  " cannot be written in one pass: " + why_not);
  }
  if (!written) {
    if (!temp.empty()) {  // the file the one pass began, dropped unclosed
      g_out.discard();
      temp.clear();
    }
    if (const std::string why = dataset::limits(scan); !why.empty()) {
      toolkit::fail(toolkit::shown(opt.in) + ": " + why + "; nothing written");
    }
    nc.define(1, temp.empty() ? make_temporary() : temp, globals);
    nc.write(1);
  }
  // The fields (or variables) that --units and --attr name, in the file.
  for (const Options::Named& n : opt.named) {
    const bool variable =
        n.variable && (nc.summary() + " ").find(" " + n.field + " ") != std::string::npos;
    if (!variable && std::none_of(scan.fields.begin(), scan.fields.end(),
                                  [&](const recgrid::Field& f) { return f.name == n.field; })) {
      toolkit::fail(toolkit::shown(n.arg) + ": " + toolkit::shown(opt.in) + " holds no field " +
                    toolkit::shown(n.field) +
                    (n.variable ? " and makes no variable of that name" : "") +
                    "; nothing written");
    }
  }
  close_guarded(nc);

  // Report, and only once the report is out, the file put in place: a
  // listing that cannot be written leaves the old file. A device or pipe
  // (the standard output among them) takes the file first.
  if (g_out.direct()) commit();
  for (const std::string& p : scan.problems) say(p);
  if (!grid_from.empty()) toolkit::say("rec2nc: " + toolkit::shown(opt.in) + ": " + grid_from);
  toolkit::say("rec2nc: " + toolkit::shown(opt.in) + " (" + toolkit::shown(input.order) +
               "): " + std::to_string(nc.records_written()) + " of " +
               std::to_string(scan.records) + " records written to " + toolkit::shown(opt.out) +
               ":" + (nc.summary().empty() ? " (no variable)" : nc.summary()));
  if (!unitio::flush_all()) {
    toolkit::fail(toolkit::shown(opt.out) + " is left as it was: the report could not be written");
  }
  if (!g_out.direct()) commit();
  toolkit::finish(scan.problems.empty() ? toolkit::kOk : toolkit::kIncomplete);
}
