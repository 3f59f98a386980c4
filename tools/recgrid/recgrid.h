// recgrid: what rec2nc and recplot share. A record file read through the
// library's reader is laid out as fields on grids: "ZONL" fields as
// (set, wave, level, latitude), "FOUR" fields as (set, level, latitude, wave),
// every other kind as (record, dim2, dim1); "LABL" and "CHAR" records are
// texts. The first pass reads only the labels (the data records are skipped)
// and keeps of them what the grids need: each field's first set, the count
// of records of each set, the problems; the second pass reads the records
// again, places each on its field's grid by the same rules, and hands its
// values (recget's words, recup2) to the caller, so that every value is
// exactly what the library reads from the file. Memory does not grow with
// the records of a "ZONL" or "FOUR" field, only with its sets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace recgrid {

using Label = std::array<std::int64_t, 8>;

enum class Layout {
  zonl,     // (set, wave, level, latitude): one record per wave and level
  four,     // (set, level, latitude, wave) complex: one record per level
  generic,  // (record, dim2, dim1)
  complex,  // (record, dim2, dim1) complex ("SPEC" and other complex kinds)
  text,     // "LABL" and "CHAR" records at densities 0 and 1: characters
};

// The grid record: what nc2four writes of its grid in front of its "FOUR"
// records, a "CHAR" record named "GRID" whose text is lines "key: value"
// (docs/record-format.md draws it; read_grid_record below reads it).
struct GridText {
  int version = 1;
  std::string source;         // "VAR in FILE", for people
  std::string lat_kind;       // "gaussian", "regular" (equal steps) or "other"
  bool north_south = false;   // row 1 northernmost
  std::vector<double> lat;    // degrees north, row 1 first
  std::string lon;            // "first F step S count N": the columns transformed
  double level_factor = 1.0;  // the level is the level word times this,
  std::string level_units;    // in these units ("hPa", "m", "1"; "" for no level)
  double step_factor = 1.0;   // the time is the step word times this,
  std::string step_units;     // in these ("hours since 1979-01-01 00:00:00"; "" for none)
  std::string calendar;       // the time's CF calendar ("" when not given)

  bool operator==(const GridText&) const = default;
};

struct Field {
  Layout layout = Layout::generic;
  std::string kind, name;  // the label's character words, trailing blanks cut
  std::int64_t kind_word = 0, name_word = 0;
  std::int64_t dim1 = 0, dim2 = 0;      // of the field's first record
  std::vector<std::int64_t> waves;      // zonl: the steps of the first set; four: 0 .. dim1-1
  std::vector<std::int64_t> levels;     // zonl, four: the levels of the first set, in file order
  std::int64_t nlat = 0;                // zonl: dim1; four: dim2
  std::int64_t count = 0;               // sets (zonl, four) or records (generic, complex, text)
  std::vector<std::int64_t> densities;  // label word 8 of its records, each value once
  std::int64_t first_record = 0;        // index of the record that began it
  // zonl, four: each set's records placed, and the steps (label word 2)
  // they carry: the first record's, then ("FOUR") every other one once.
  // A set has one step as a rule: it is kept in place, and only a set of
  // several takes memory of its own (a file of many small sets scans
  // without an allocation a set).
  class Steps {
   public:
    bool empty() const { return n_ == 0; }
    std::size_t size() const { return n_; }
    const std::int64_t* begin() const { return n_ <= 1 ? &one_ : more_.data(); }
    const std::int64_t* end() const { return begin() + n_; }
    std::int64_t front() const { return *begin(); }
    std::int64_t operator[](std::size_t i) const { return begin()[i]; }
    void push_back(std::int64_t step) {
      if (n_ == 0) {
        one_ = step;
      } else {
        if (n_ == 1) more_.assign(1, one_);
        more_.push_back(step);
      }
      ++n_;
    }

   private:
    std::int64_t one_ = 0;
    std::size_t n_ = 0;
    std::vector<std::int64_t> more_;  // all of them, once there are two
  };
  struct Set {
    std::int32_t records = 0;
    Steps steps;
  };
  std::vector<Set> sets;
  // generic, complex: label words 2, 4 and 7 of each record placed.
  std::vector<std::int64_t> record_steps, record_levels, record_extras;
  // four: the time of its steps where the file's grid record gives a CF
  // time ("UNITS since DATE"): time = step x step_factor in step_units, in
  // the calendar ("" for none given); step_units "" when there is none.
  std::string step_units, calendar;
  double step_factor = 1.0;
};

// Where a record goes: its field and its place on the field's grid.
struct Place {
  int field = -1;          // -1: not placed (refused, no values, unreadable)
  std::int64_t index = 0;  // set (zonl, four) or record (generic, complex, text)
  std::int64_t wave = 0;   // zonl: index into waves
  std::int64_t level = 0;  // zonl, four: index into levels
};

struct Scan {
  std::int64_t records = 0;  // records whose label was read
  std::int64_t placed = 0;   // of them, those placed on a grid
  std::vector<Field> fields;
  std::vector<std::string> problems;  // one line each: refused records, holes, read errors
  bool complete = true;               // false when the file could not be read to its end
  std::int64_t max_words = 0;         // largest data section of a placed record, words
  std::int64_t max_values = 0;        // largest value count of a placed record
  std::int64_t file_words = 0;        // the file's size in words
  bool read_failure_noted = false;    // the second pass's read failure is in problems
  // The file's grid record, the first "CHAR" record named "GRID", read by
  // the scan: has_grid with `grid` filled, or grid_fault saying why its
  // text cannot be read ("" also when the file has none).
  bool has_grid = false;
  GridText grid;
  std::string grid_fault;
};

// First pass over unit `unit` (connected, at its start): labels, fields,
// places, problems. `file_words` is the file's size in words, the most that
// any data section can hold.
[[nodiscard]] Scan scan(int unit, std::int64_t file_words);

// A record of the second pass: its index in the file (from 0), its place,
// its label and data section (ibuf) and its values (recup2; empty for
// texts), valid during the call only.
struct Record {
  std::int64_t index = 0;
  Place place;
  std::span<const std::int64_t> ibuf;
  std::span<const double> values;
};

// scan() into `s`, handing each record placed to `take` as it is read, for
// a caller that writes the values in this one pass: its place is the one
// the scan gives it then (a record of a field's set 0 has its final wave
// and level indices, and when the first record of a later set of the field
// comes, the field's waves and levels are final), its values as
// read_values() hands them. Once `take` returns false, or a record placed
// cannot be handed over (a data record larger than 2^23 words, or holding
// fewer words than its label says: the second pass would report it), the
// rest is scanned only. The scan is scan()'s whatever `take` does;
// `all_taken` is true when every record placed was handed over and taken.
// `locate`, when given, is called for every record whose label was read,
// in file order: its index, the byte offset of its label record in the
// file, its label and its place as the scan gives it then (final but for a
// field that the scan leaves out whole at its end: count 0, or a place at
// or past the field's count), so that a reader can come back to any record
// later without another pass.
using PassTake = std::function<bool(const Record&)>;
struct Located {
  std::int64_t index = 0;
  std::int64_t offset = 0;
  const Label* label = nullptr;
  Place place;
};
using Locate = std::function<void(const Located&)>;
void scan_taking(int unit, std::int64_t file_words, Scan& s, const PassTake& take, bool& all_taken,
                 const Locate& locate = {});
// Second pass: rewinds the unit and reads the records the scan read, in
// file order, placing each as the scan did and calling `take` with each
// record placed; the others are passed over without reading their data.
// `take` returns false to end the pass there. Returns false when a record
// cannot be read (or is no longer what the scan read: the file changed),
// with one line in scan.problems the first time.
using Take = std::function<bool(const Record&)>;
bool read_values(int unit, Scan& scan, const Take& take);

// The text of a "LABL" or "CHAR" record: its data words as characters, in
// file order, exactly as stored.
std::string record_text(std::span<const std::int64_t> ibuf, std::int64_t nwds);

// Latitudes of nlat rows, degrees north, row 1 first.
enum class Lat { gauss, gauss_ns, regular, regular_ns, regular_poles, regular_poles_ns, index };
// "gauss" (Gaussian, south to north), "gauss-ns", "regular" (centres of
// nlat equal bands, south to north), "regular-ns", "regular-poles" (nlat
// equally spaced rows, the first and last the poles: -90 + (j - 1) 180 /
// (nlat - 1); one row is the equator), "regular-poles-ns", "index" (1 ..
// nlat).
[[nodiscard]] bool parse_lat(std::string_view text, Lat& lat);
// Each form costs time and memory linear in nlat.
std::vector<double> latitudes(std::int64_t nlat, Lat lat);
// The sines of the Gaussian latitudes of nlat rows, south to north: the
// zeros of the Legendre polynomial of degree nlat (the nodes of
// Gauss-Legendre quadrature on [-1, 1]), exactly symmetric, each within an
// ulp or two of the exact zero.
std::vector<double> gauss_sines(std::int64_t nlat);
// The Gauss-Legendre weights of those nodes, south to north, exactly
// symmetric, summing to 2 (time quadratic in nlat: under a second at 10,000 rows).
std::vector<double> gauss_weights(std::int64_t nlat);
// The cells of the rows: nlat + 1 bounds in degrees north, in row order
// (bounds j - 1 and j, from 0, enclose row j), the poles exactly, exactly
// symmetric; empty for index. Gaussian cells are those whose sine
// differences are the Gaussian weights: the sine of bound j is -1 plus the
// weights of the rows south of it. Regular bands are bounded by their
// edges; rows from pole to pole by the points half-way between them (the
// poles' cells are half bands).
std::vector<double> lat_bounds(std::int64_t nlat, Lat lat);
// The weight of each row, in row order: the Gaussian weights for gauss,
// else the differences of the sines of its cell's bounds (its share of
// the sphere's area, the whole 2); empty for index.
std::vector<double> lat_weights(std::int64_t nlat, Lat lat);
const char* lat_description(Lat lat);

// The model steps of a "ZONL" field's sets, from the "FOUR" file that
// wavamp made it from (a "ZONL" record's step word holds its wave): set n
// of `zonl` takes the step of the n-th complete set (one record at every
// level) of the "FOUR" field of the same name in `four`, the scan of that
// file, named `four_file` in messages. The two must belong together: the
// same levels in the same order, as many latitudes, the waves 0 to lm - 1
// of the "FOUR" records' lm, and as many sets as the "FOUR" field has
// complete sets. Returns "" with `steps` filled, or why they do not belong
// together ("TEMP has 17 levels, four.rec's TEMP 16") with `steps` empty.
[[nodiscard]] std::string zonl_steps(const Field& zonl, const Scan& four,
                                     std::string_view four_file, std::vector<std::int64_t>& steps);
// The steps of a "FOUR" field's complete sets, in order: the step of each
// set's first record.
std::vector<std::int64_t> complete_steps(const Field& four);

// What a reader of a "ZONL" file without a grid record of its own takes
// from the grid record `g` of the "FOUR" file it was made from (named
// `four_file`), where the command line does not give it: the latitudes of
// its `nlat` rows (when the record gives as many; --lat comes second, as
// for a file's own record), the levels' units and factor (unless
// `lev_given`), the CF time of the steps (unless `time_given`). One line
// for the listing: what came from the record ("" for nothing), and in
// `passed_over` why the latitudes did not ("" when they did, or there are none).
struct GridTaken {
  bool lat = false, levels = false, time = false;
  std::string line, passed_over;
};
GridTaken grid_taken(const GridText& g, std::int64_t nlat, bool lev_given, bool time_given,
                     std::string_view four_file);
// Why the file named to --steps-from is plainly not the "FOUR" file of
// records (a netCDF file by its first bytes: the gridded file nc2four
// read, or rec2nc's output), "" when it may be one; the reader says the rest.
// `given` is the option as the caller names it with its value
// ("--steps-from=t.nc", "steps_from='t.nc'"), `option` its name alone.
[[nodiscard]] std::string steps_file_fault(const std::string& path, const std::string& given,
                                           const std::string& option);

// A tool's input, opened once on unit 1 in its byte order (-b or -l as
// `forced` 'b' or 'l', else GFORTRAN_CONVERT_UNIT's, else the one the
// file's first length field fits: toolkit::open_record_input) and its
// labels scanned, once its output `out` is known not to be the input itself
// (the output would be written before the input is read). Refused through
// toolkit::fail (its message shown(), status 2), which does not return: an
// input that cannot be looked at ("PATH: reason"), one that is not a
// regular file (a pipe or a device: both passes read from its start), an
// output that is the input ("OUT: is the input file; " + same_file_tail),
// an input whose first record cannot be read (not a record file at all, or
// cut inside its first record: the I/O layer's report says why).
// With `scan_now` false the labels are left for the caller to scan
// (scan_taking), and check_scanned() then refuses what open_input would;
// scanned_fault() says why without ending the run ("" when it would not).
struct Input {
  Scan scan;
  std::string order;  // "big-endian", "little-endian", or "GFORTRAN_CONVERT_UNIT=" + its value
  std::int64_t file_words = 0;  // the file's size in words
};
// `unit` is 1 unless a second input is opened beside it.
Input open_input(const std::string& path, const std::string& out, char forced,
                 std::string_view same_file_tail, bool scan_now = true, int unit = 1);
void check_scanned(const Input& input, const std::string& path);
[[nodiscard]] std::string scanned_fault(const Input& input, const std::string& path);
// The same, refused through `refuse` (the reason not yet shown()) in place
// of toolkit::fail; `refuse` must not return. For the Python package, which
// raises the reason with the I/O layer's report in it; the tools call the
// forms above.
Input open_input(const std::string& path, const std::string& out, char forced,
                 std::string_view same_file_tail, void (*refuse)(const std::string& why),
                 bool scan_now = true, int unit = 1);
void check_scanned(const Input& input, const std::string& path,
                   void (*refuse)(const std::string& why));

}  // namespace recgrid

// ---------------------------------------------------------------------------
// The grid record (GridText above) written and read. A reader that finds
// it needs no --lat:
// the latitudes are there, one per row in the records' row order, with
// their kind (which the cell bounds follow) and their order.
namespace recgrid {

// The record's name word and the text of a grid. The text is all a writer
// needs: it fits whole words (blank-filled), every number in the shortest
// form that reads back to the same double.
inline constexpr std::string_view kGridName = "GRID";
std::string grid_text(const GridText& g);
// A number as the text writes it: the shortest form that reads back to the
// same double.
std::string shortest(double v);

// Reads the text of a "CHAR" record named "GRID" (record_text of it): true
// with `g` filled, or false with `why` ("line 3: ..."). Keys it does not
// know are passed over; "lat" must give at least one latitude, each in
// -90 to 90.
[[nodiscard]] bool parse_grid_text(std::string_view text, GridText& g, std::string& why);

// The one call for a reader: whether the record in `ibuf` (label and data
// section as the reader gives them, e.g. a Record's ibuf) is a grid record,
// a "CHAR" record named "GRID" at density 0 or 1, and if so its text read
// into `g`. False with `why` empty for any other record; false with `why`
// set for a grid record whose text cannot be read.
bool read_grid_record(std::span<const std::int64_t> ibuf, GridText& g, std::string& why);

}  // namespace recgrid
