// recgrid: what rec2nc and recplot share. A record file read through the
// library's reader is laid out as fields on grids: "ZONL" fields as
// (set, wave, level, latitude), "FOUR" fields as (set, level, latitude, wave),
// every other kind as (record, dim2, dim1); "LABL" and "CHAR" records are
// texts. The first pass reads only the labels and places each record on its
// field's grid or refuses it with a reason; the second pass reads the
// records' values (recget, recup2) and hands them to the caller, so that
// every value is exactly what the library reads from the file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobenv/cli.h"

namespace recgrid {

using Label = std::array<std::int64_t, 8>;

enum class Layout {
  zonl,     // (set, wave, level, latitude): one record per wave and level
  four,     // (set, level, latitude, wave) complex: one record per level
  generic,  // (record, dim2, dim1)
  complex,  // (record, dim2, dim1) complex ("SPEC" and other complex kinds)
  text,     // "LABL" and "CHAR" records at densities 0 and 1: characters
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
  std::vector<std::int64_t> records;    // indices of its records in file order
};

// Where a record goes: its field and its place on the field's grid.
struct Place {
  int field = -1;          // -1: not placed (refused, no values, unreadable)
  std::int64_t index = 0;  // set (zonl, four) or record (generic, complex, text)
  std::int64_t wave = 0;   // zonl: index into waves
  std::int64_t level = 0;  // zonl, four: index into levels
};

struct Scan {
  std::vector<Label> labels;  // every record read, in file order
  std::vector<Place> places;  // one per label
  std::vector<Field> fields;
  std::vector<std::string> problems;  // one line each: refused records, holes, read errors
  bool complete = true;               // false when the file could not be read to its end
  std::int64_t max_words = 0;         // largest data section of a placed record, words
  std::int64_t max_values = 0;        // largest value count of a placed record
};

// The 63-column label line of record `index` (0-based) as prtlab prints it,
// after "record N:".
std::string record_name(std::int64_t index, const Label& label);

// First pass over unit `unit` (connected, at its start): labels, fields,
// places, problems. `file_words` is the file's size in words, the most that
// any data section can hold.
Scan scan(int unit, std::int64_t file_words);

// Second pass: rewinds the unit and reads every record the scan placed, in
// file order, calling `take` with the record's index, its label and data
// section (ibuf) and its values (recup2; empty for texts). Records the scan
// did not place are passed over. Returns false (after a line in
// scan.problems) when a record cannot be read.
using Take = std::function<void(std::int64_t index, std::span<const std::int64_t> ibuf,
                                std::span<const double> values)>;
bool read_values(int unit, Scan& scan, const Take& take);

// The text of a "LABL" or "CHAR" record: its data words as characters, in
// file order, exactly as stored.
std::string record_text(std::span<const std::int64_t> ibuf, std::int64_t nwds);

// Latitudes of nlat rows, degrees north, row 1 first.
enum class Lat { gauss, gauss_ns, regular, regular_ns, index };
// "gauss" (Gaussian, south to north), "gauss-ns", "regular" (centres of
// nlat equal bands, south to north), "regular-ns", "index" (1 .. nlat).
bool parse_lat(std::string_view text, Lat& lat);
// Each form costs time and memory linear in nlat.
std::vector<double> latitudes(std::int64_t nlat, Lat lat);
// The sines of the Gaussian latitudes of nlat rows, south to north: the
// zeros of the Legendre polynomial of degree nlat (the nodes of
// Gauss-Legendre quadrature on [-1, 1]), exactly symmetric, each within an
// ulp or two of the exact zero.
std::vector<double> gauss_sines(std::int64_t nlat);
const char* lat_description(Lat lat);

// A tool's input, opened once on unit 1 in its byte order (-b or -l as
// `forced` 'b' or 'l', else GFORTRAN_CONVERT_UNIT's, else the one the
// file's first length field fits: toolkit::open_record_input) and its
// labels scanned, once its output `out` is known not to be the input itself
// (the output would be written before the input is read). Refused through
// `refuse`, which does not return: an input that cannot be looked at
// ("PATH: reason"), one that is not a regular file (a pipe or a device:
// both passes read from its start), an output that is the input ("OUT: is
// the input file; " + same_file_tail).
struct Input {
  Scan scan;
  std::string order;  // "big-endian", "little-endian", or "GFORTRAN_CONVERT_UNIT=" + its value
  bool output_existed = false;
};
Input open_input(const std::string& path, const std::string& out, char forced,
                 std::string_view same_file_tail, void (*refuse)(const std::string& why));

// What a tool does first: answers --help and --version (opening nothing),
// then starts the run as the programs do, but with the floating-point traps
// off: a tool shows and converts the values a file holds, NaNs, infinities
// and values whose squares overflow among them, where a run of the chain
// would end at them.
void start_tool(int argc, const char* const* argv, const unitio::ProgramHelp& help);

}  // namespace recgrid
