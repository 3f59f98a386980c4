// What every program of the family does with its command line before it binds
// any file: answer --help and --version, and (for tools that read any record
// file) find the byte order of a file from its first length field.
#pragma once

#include <string_view>

namespace unitio {

// A program's texts for --help and --version. `usage` is its usage line
// ("usage: wavamp IN OUT [LISTING]"), `help` the rest of its help text (may
// be empty); `dash_h` is true when the program gives -h no other meaning.
struct ProgramHelp {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  bool dash_h = true;
};

// When an argument, wherever it stands, is --help (or -h, when dash_h),
// prints the usage line and the help text to the standard output and exits
// 0; when it is --version, prints "<name> (wavamp) <version>" and exits 0
// (the version is the one of project() in the top-level CMakeLists.txt);
// the first of them among the arguments is answered. A text that cannot be
// written ends the program with status 2 and a line on the standard error
// stream. Otherwise returns, having opened and created nothing. Also gives
// the layer the usage line (set_usage) and the program's name
// (set_program_name) for its reports of a command line it refuses.
//
// Every program of the family calls it first thing in main, before
// unitio::start_run (so that a bad GFORTRAN_CONVERT_UNIT does not stop
// --help) and before anything opens or creates a file; its --help and
// --version get a case in tests/cli/help/.
void answer_help_or_version(int argc, const char* const* argv, const ProgramHelp& help);

enum class FileOrder { unknown, little, big };

// The byte order of the record file connected to binary `unit`, at its
// start with nothing read yet, from its first length field: the order in
// which that field is a length that fits the file (and is repeated after the
// record's data); unknown when the file is empty, cannot be read, or neither
// or both orders fit. It is judged through the unit itself: the bytes looked at
// stay in its buffer for the first record, so that the file is opened once
// (a pipe, named or not, among them). `empty`, when given, is set to whether
// the file holds no byte at all.
FileOrder detect_unit_order(int unit, bool* empty = nullptr);

// Whether the existing regular file `name` holds records: its first length
// field, in either byte order, is a length that fits the file (the judgement
// of detect_unit_order). False for a file that does not exist, cannot be
// read, holds fewer than 4 bytes or is no regular file. The file is opened
// for reading only.
bool file_holds_records(std::string_view name);

// What the existing regular file `name` is when its first bytes are those
// of a known kind of file that is no record file and no listing ("a netCDF
// file", "a PNG picture", "a gzip archive", ...): netCDF, HDF5, PNG, PDF,
// SVG (or other XML), gzip, bzip2, xz, zstd. Empty for anything else, and
// for a file that holds records by its first length field
// (file_holds_records), does not exist, cannot be read or is no regular
// file. The file is opened for reading only.
std::string_view foreign_kind(std::string_view name);

// Sets the byte order of binary `unit` (big-endian when `big`) for the
// records read or written from now on: after detect_unit_order, before the
// first record.
void set_unit_order(int unit, bool big);

}  // namespace unitio
