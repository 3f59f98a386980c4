// toolkit: what every tool of wavamp shares (no GSL, netCDF or PLplot).
//
// API in short:
//   Options   constexpr toolkit::Option kOptions[] = {
//               {.id = kBig, .letter = 'b'},                       // -b
//               {.id = kLat, .name = "lat", .value = true},        // --lat=X, --lat X
//               {.id = kStep, .name = "step", .value = true, .bare = true}};  // also step=N
//             const toolkit::Tool kTool{{"recdump", kUsage, kHelp, false}, kOptions};
//             for (const toolkit::Arg& a : toolkit::start(kTool, argc, argv)) switch (a.id) ...
//             start() answers --help/--version wherever they stand (before `--`),
//             opening nothing; refuses an unknown option, a missing value or an
//             argument beginning with "-" that is no option (message, usage line,
//             status 2); groups short flags (-vb); `--` ends the options; then
//             starts the run (unitio::start_run, floating-point traps off).
//             a.id is the option's id or kOperand; a.value its value; a.arg the
//             whole argument (for messages).
//   Numbers   parse_integer(text, lo, hi, v), parse_real(text, v),
//             parse_range(text, lo, hi, first, last): "A", "A-B", "A-" (to hi);
//             false for anything else, out of range or overflowing.
//   Ends      usage_error(why)        "TOOL: why", the usage line, status 2
//             fail(why, status = 2)   "TOOL: why", then finish(status)
//             finish(status)          the listing and every unit flushed and
//                                     closed, each checked: a failed write ends
//                                     with status 2 (reported), else `status`
//             say(line)               one line of the listing (standard output)
//             warn(why)               "TOOL: why" on standard error, after the
//                                     listing so far
//             statuses: kOk 0, kIncomplete 1 (something named was left out),
//             kUsage 2, kFailure 2 (a read or write failed).
//             One way to fail: a tool's run ends through these three alone
//             ([[noreturn]]); what may be refused returns a [[nodiscard]]
//             result ("" or why, false) that the tool hands to fail() or
//             usage_error(). Messages go to standard error as "TOOL: why".
//   Byte order  kByteOrderOptions (-b, -l: ids kBigEndian, kLittleEndian) to put
//             in a tool's options; note_byte_order(arg, forced) takes them;
//             open_record_input(unit, path, forced) opens the input once and
//             takes the order: -b/-l, else GFORTRAN_CONVERT_UNIT's when set and
//             not empty, else the one its first length field fits (read through
//             the unit: a pipe works), else the host's; the result says which
//             and why ("found from the first length field" ...).
//   Output    toolkit::Output out; out.check(name, input, force, kind) looks at
//             OUT before anything is read (a link followed, the input itself,
//             a directory, a read-only file, a file not of the output's kind
//             refused); out.create(stream) makes ".OUT.TOOL-XXXXXX" beside it
//             (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT, unless the caller
//             ignores them, and every end of the run but the commit remove
//             it); the tool writes out.path() (or out.fd_path());
//             out.commit() renames it onto OUT with OUT's mode, or writes it
//             to a device or pipe.
//   Labels    shown(bytes): label text (character words, "LABL"/"CHAR" text)
//             as it may go to a terminal: printable ASCII and well-formed
//             printable UTF-8 as they are, "\" as "\\", every other byte \xHH.
//             word_text(word): a label's character word as stored (its 4
//             characters, trailing blanks cut), raw: pass it through shown().
//             label_fault(label, room, size): why a label cannot be true ("" when
//             it can), checked before its counts are trusted; record_name(i,
//             label): "record N (KIND STEP NAME ...)" for messages, escaped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobenv/cli.h"

namespace toolkit {

// ---------------------------------------------------------------------------
// The command line

// One option a tool documents. `letter` gives the short form (-b), `name`
// the long one (--lat); `value` says it takes a value (--lat=gauss,
// --lat gauss, -oVALUE, -o VALUE); `bare` accepts name=value too, the form
// that genfour's and recdump's scripts use.
struct Option {
  int id = 0;
  char letter = 0;
  std::string_view name = {};
  bool value = false;
  bool bare = false;
};

// A tool: its texts for --help and --version (unitio::ProgramHelp; dash_h
// false where -h is an option of the tool) and its options.
struct Tool {
  unitio::ProgramHelp help;
  std::span<const Option> options;
};

inline constexpr int kOperand = -1;

// One argument as parsed: an option (its id, its value, "" for a flag) or an
// operand (kOperand, the operand in `value`). `arg` is the whole argument
// as given ("-vb" for both of its flags).
struct Arg {
  int id = kOperand;
  std::string_view value;
  std::string_view arg;
  // The option as the user wrote it, value included ("--kind ZONL",
  // "kind=ZONL", "-oFILE"), for messages.
  std::string given() const {
    const bool inside = value.data() >= arg.data() && value.data() <= arg.data() + arg.size();
    return inside || value.empty() ? std::string(arg) : std::string(arg) + " " + std::string(value);
  }
};

// Parses argv[1] to argv[argc - 1]. On a fault returns false with `why` the
// message (without the tool's name): an unknown option, a value missing or
// given to a flag. Opens nothing, prints nothing.
[[nodiscard]] bool parse(std::span<const Option> options, int argc, const char* const* argv,
                         std::vector<Arg>& args, std::string& why);

// Everything a tool does first, before it opens any file: --help and
// --version answered wherever they stand among the arguments before `--`
// (status 0), the arguments parsed (a fault ends through usage_error), the
// run started (unitio::start_run) with the floating-point traps off, as a
// tool shows and converts the values a file holds, NaNs and infinities among
// them. Returns the arguments in their order.
std::vector<Arg> start(const Tool& tool, int argc, const char* const* argv);

// Whole numbers in [lo, hi] (decimal, an optional sign, nothing else around
// them); finite real numbers; ranges "A", "A-B" (A <= B) and "A-" (A to hi)
// of whole numbers in [lo, hi]. False, with `v` unchanged, for anything else.
[[nodiscard]] bool parse_integer(std::string_view text, std::int64_t lo, std::int64_t hi,
                                 std::int64_t& v);
[[nodiscard]] bool parse_real(std::string_view text, double& v);
[[nodiscard]] bool parse_range(std::string_view text, std::int64_t lo, std::int64_t hi,
                               std::int64_t& first, std::int64_t& last);

// ---------------------------------------------------------------------------
// The ends of a run and its listing

inline constexpr int kOk = 0;
inline constexpr int kIncomplete = 1;  // the run did its job but for what it named
inline constexpr int kUsage = 2;       // a wrong command line
inline constexpr int kFailure = 2;     // a read or write failed, nothing usable

// The tool's name as start() was given it ("tool" before).
[[nodiscard]] std::string_view tool_name();

void say(std::string_view line);
void warn(std::string_view why);
[[noreturn]] void usage_error(std::string_view why);
[[noreturn]] void fail(std::string_view why, int status = kFailure);
[[noreturn]] void finish(int status);

// ---------------------------------------------------------------------------
// The byte order of a record-file input

inline constexpr int kBigEndian = -100;
inline constexpr int kLittleEndian = -101;
inline constexpr Option kByteOrderOptions[] = {{.id = kBigEndian, .letter = 'b'},
                                               {.id = kLittleEndian, .letter = 'l'}};

// For an argument of id kBigEndian or kLittleEndian: sets `forced` to 'b' or
// 'l' (0: neither given yet); -b with -l ends through usage_error. Returns
// false, changing nothing, for any other argument.
bool note_byte_order(const Arg& arg, char& forced);

struct InputOrder {
  bool big = false;      // the file is read as big-endian
  bool empty = false;    // the file holds no byte
  std::string_view why;  // "from -b", "from -l", "from GFORTRAN_CONVERT_UNIT",
                         // "found from the first length field", "the host's
                         // order (an empty file)", "the host's order (the first
                         // length field fits neither order)"
  std::string_view name() const { return big ? "big-endian" : "little-endian"; }
};

// Connects `unit` to the record file `path` (it must exist; a file that
// cannot be opened ends the run through fail: "TOOL: PATH: reason", status
// 2) and takes its byte order:
// `forced` ('b', 'l' or 0), else GFORTRAN_CONVERT_UNIT's when set and not
// empty, else the order in which the file's first length field fits it,
// else the host's. The file is opened once and its first bytes stay for
// the first record.
InputOrder open_record_input(int unit, std::string_view path, char forced);

// ---------------------------------------------------------------------------
// The output file, written aside and renamed into place

// What an existing output must hold to be replaced without --force: `holds`
// looks at the first bytes of the open file of `size` bytes (not 0).
struct OutputKind {
  std::string_view what;     // "a netCDF file"
  std::string_view why_not;  // "its first bytes are neither netCDF's nor HDF5's"
  bool (*holds)(int fd, std::int64_t size);
};
// A record file: one whose first length field fits, in either byte order.
extern const OutputKind kRecordFileKind;

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // Looks at `name` before anything is read or written: a symbolic link is
  // followed to the file it names (that file is replaced, the link stays);
  // refused are the input `input` itself ("" for none), a directory, a
  // socket, a read-only file, a directory the user may not write in, and
  // an existing non-empty file that is not of `kind` unless `force`. A
  // device or a pipe is written directly. Returns "" or why not, "NAME:
  // reason", the name shown().
  [[nodiscard]] std::string check(std::string_view name, std::string_view input, bool force,
                                  const OutputKind& kind);
  // Creates the temporary file ".OUT.TOOL-XXXXXX" in OUT's directory (for a
  // device or pipe, in TMPDIR, unless `stream`: the tool then writes to it
  // itself, checking every write and the close). Returns "" or why not.
  [[nodiscard]] std::string create(bool stream);
  bool direct() const { return direct_; }
  // The temporary file's descriptor (open until commit or discard), -1
  // for a stream.
  int fd() const { return fd_; }
  // Where the tool writes: the temporary file, or OUT for a stream.
  const std::string& path() const { return path_; }
  // The temporary file through its descriptor, a path that holds none of
  // the user's characters (for libraries that read some of them).
  [[nodiscard]] std::string fd_path() const;
  // Renames the whole temporary file onto OUT with the mode of the file it
  // replaces (0666 less the umask for a new one), or writes it to the
  // device or pipe, each write and the close checked. Returns "" or why it
  // failed (the temporary file is gone either way).
  [[nodiscard]] std::string commit();
  // Removes the temporary file, if any.
  void discard() noexcept;
  const std::string& name() const { return name_; }

 private:
  void forget() noexcept;
  std::string name_;    // as given
  std::string target_;  // the file replaced: the name, or the file a link names
  std::string dir_;     // its directory
  std::string temp_;    // the temporary file's name in its directory
  std::string path_;
  int dir_fd_ = -1, fd_ = -1;
  bool direct_ = false;
  mode_t mode_ = 0;
};

// Sets `handler` for `sig`, unless the caller left the signal ignored: a
// run under nohup goes on after a hang-up, and with SIGPIPE ignored a write
// to a closed pipe fails and is reported.
void catch_signal(int sig, void (*handler)(int));

// Removes every temporary file not yet committed (finish() does).
void discard_outputs() noexcept;

// The library ends a run whose record write failed with its star status
// line and an abort (status 134). A tool whose every such end is a failed
// write ends with `status` instead, its temporary files removed.
void end_aborts_with(int status);

// A pressure unit in UDUNITS' spelling, from any case of the spellings
// UDUNITS knows for it: "hPa" (hpa, hectopascal[s]), "Pa" (pascal[s]),
// "kPa" (kilopascal[s]), "mbar" (mb, millibar[s]), "bar" (bars); "" for
// any other text.
[[nodiscard]] std::string_view pressure_unit(std::string_view units);
// Whether the level units name a pressure (pressure_unit finds it).
[[nodiscard]] bool is_pressure(std::string_view units);

// ---------------------------------------------------------------------------
// Label text for the terminal

[[nodiscard]] std::string shown(std::string_view bytes);
// The four characters of a character word as they lie in the file,
// trailing blanks cut (raw bytes: show them through shown()).
[[nodiscard]] std::string word_text(std::int64_t word);

// ---------------------------------------------------------------------------
// Labels checked before their counts are trusted

// What a label that can be true says of its record.
struct LabelSize {
  std::int64_t values = 0;      // its values (lblchk's nwds)
  std::int64_t data_words = 0;  // the words of its data record
  std::int64_t density = 0;     // the magnitude of word 8, 0 to 32
};

// Why the label (8 words, in host form) cannot be true, "" when it can: a
// density word outside -32 to 32, a negative dimension, values (dim1 x dim2,
// twice that for "FOUR" and "SPEC", 10 for "LABL") beyond 64 bits, or a data
// record of more words than `room`, the most the input can hold (its size
// in words; for a pipe, a bound of the tool's choosing). Every product is
// checked, never wrapped; `size` is set only for a label that can be true.
[[nodiscard]] std::string label_fault(std::span<const std::int64_t> label, std::int64_t room,
                                      LabelSize& size);

// "record N (KIND STEP NAME LEVEL DIM1 DIM2 EXTRA DENSITY)", N from 1 for
// the 0-based `index`, the label line as prtlab prints it, shown().
[[nodiscard]] std::string record_name(std::int64_t index, std::span<const std::int64_t> label);

// The characters of `n` data words of the record buffer `ibuf` from data
// word `from` on (8 a word, in file order, exactly as stored; not past the
// buffer's end): the text of a "LABL" or "CHAR" record.
[[nodiscard]] std::string data_chars(std::span<const std::int64_t> ibuf, std::int64_t from,
                                     std::int64_t n);

}  // namespace toolkit
