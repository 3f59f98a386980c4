// The unit I/O layer: numbered units connected to files or to the standard
// streams, binary records in the record-file framing, text lines, the command
// line, child commands, the end of a run and the floating-point traps.
//
// Units are numbered 1 to 100. At the start unit 5 is the standard input and
// unit 6 the standard output; every other unit is connected only by
// open_unit(). The framing of a binary record (length fields, pieces, byte
// order) is drawn in docs/record-format.md.
//
// Failures. Operations that return an `Io` or an `ios` leave the decision to
// the caller. Every other failure ends the run through fail_run(): one report
// on the standard error stream naming the unit and the file (and, for
// records, the record number and byte offset), every unit flushed and closed,
// exit status kIoFailureStatus. A write failure is never reported as success:
// it is reported when it is found, the unit stays failed, and the run cannot
// end with status 0 afterwards.
//
// Storage. The layer allocates nothing: each unit has a fixed buffer of
// kBufferBytes in static storage, and file names are copied into fixed
// arrays.
//
// The hooks for tests and in-process runs (the piece limit, the end
// handler, the reset) are in jobenv/unitio_test_hooks.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace unitio {

inline constexpr int kMaxUnit = 100;                               // units are 1 to kMaxUnit
inline constexpr int kStdin = 5;                                   // unit of the standard input
inline constexpr int kStdout = 6;                                  // unit of the standard output
inline constexpr std::size_t kBufferBytes = std::size_t{1} << 18;  // per unit
inline constexpr std::size_t kMaxName = 4095;                      // longest path (PATH_MAX - 1)
inline constexpr int kIoFailureStatus = 2;                         // exit status of fail_run()

// Largest data bytes in one piece of a physical record; a longer record is
// split into pieces (docs/record-format.md).
inline constexpr std::int64_t kMaxPiece = 2147483639;

enum class Form { text, binary };
// no_link: open or create, but never through a symbolic link (a link
// there fails with ELOOP), for work files of fixed names.
enum class OpenStatus { open_or_create, must_exist, no_link };
enum class Position { start, append };

// Outcome of a read, or of a binary write.
enum class Io { ok, end, error };

// ---------------------------------------------------------------------------
// Connections

// Connects `unit` to the file `name` (trailing blanks ignored). An earlier
// connection of the unit ends first (flushed and closed; a standard stream
// is only let go). Returns 0 on success, otherwise a positive error number
// (an errno value); nothing is printed. A file opened at its end
// (Position::append) is opened with O_APPEND: what the run writes goes
// after whatever is there when it is written, also what other runs append
// to the same file meanwhile, and the file is never cut; each text line
// goes to it in one write, so that lines of runs side by side stay whole.
int try_open(int unit, std::string_view name, Form form, OpenStatus status, Position position);

// The same, but a failure ends the run with a report.
void open_unit(int unit, std::string_view name, Form form,
               OpenStatus status = OpenStatus::open_or_create, Position position = Position::start);

bool is_connected(int unit);
// Connected to the process's own standard input or output stream.
bool is_standard_stream(int unit);
// Connected to a terminal.
bool is_terminal(int unit);
bool is_swapped(int unit);  // binary words and length fields byte-reversed

// Positions the unit at the start of its file.
void rewind_unit(int unit);

// The byte offset of the unit's next byte in its file: where the next
// record begins, between records.
std::int64_t tell_unit(int unit);

// Positions a regular file's unit at byte `offset`, where an earlier pass
// found a record beginning (tell_unit), `records` records after the start:
// the record numbers of the reports count on from there. For a reader that
// comes back to some records of a file without reading those before them:
// the unit then reads ahead only a little (as for large records), so that
// a few records read cost about their own bytes. A unit that cannot go
// there (a pipe, a terminal) ends the run.
void seek_unit(int unit, std::int64_t offset, std::int64_t records);

// Ends the file at the current position: everything after it is removed.
void endfile_unit(int unit);

// Makes the unit the run's output from its start: it is rewound, and its
// file is cut at the run's first write to it (as any first write after a
// rewind cuts it) or, when the run ends normally (stop_run) having written
// nothing to it, at that end. Until its first write nothing touches the
// file: a run that ends any other way before then (abort_run, fail_run, a
// trap, a kill) leaves an existing file exactly as it was, bytes, inode and
// mode. Programs call it where they would rewind their output and end its
// file.
void start_output(int unit);

// Flushes and disconnects the unit; the file is kept.
void close_unit(int unit);

// ---------------------------------------------------------------------------
// Binary records

// Writes one record holding the words. Returns Io::ok, or Io::error after a
// report on the standard error stream (the system's error, unit, file,
// record number and byte offset).
Io write_record(int unit, std::span<const std::int64_t> words);

// Reads the next record, storing its first dest.size() words in `dest` and
// skipping the rest. Io::end when the file ends before the record's first
// length field; Io::error for a record shorter than dest.size() words or a
// damaged frame (see docs/record-format.md). An error is reported on the
// standard error stream (never in the listing) and kept for last_error().
Io read_record(int unit, std::span<std::int64_t> dest);

// Skips the next record without reading its data. Same outcomes as
// read_record() with an empty destination.
Io skip_record(int unit);

// read_record() for a record that may hold fewer words than dest: at most
// dest.size() words are stored, the rest skipped, and `words` counts the
// whole words stored. A shorter record is not an error: the outcomes are
// skip_record()'s.
Io read_record_upto(int unit, std::span<std::int64_t> dest, std::size_t& words);

// The byte offset in its file of the unit's next record: the bytes a record
// took in the file are the difference before and after it.
std::int64_t record_offset(int unit);

// Text of the last read error of `unit`: unit, file, record number, byte
// offset and reason.
std::string_view last_error(int unit);

// True once a binary read of the run failed in a way that is not a clean
// end of the file: a record cut short, a length field that does not fit,
// a closing length field that differs from the opening one, a system read
// error (each reported when it was met). A run with such a failure never
// ends with status 0: stop_run (and xit's normal end) ends it with
// kIoFailureStatus instead.
bool read_failed();

// For a reader that met Io::end where the file may not end (a label record
// is always followed by its data record): reports the missing record as a
// read error, "<unit, file, record number, byte offset>: <why>", on the
// standard error stream and for last_error(). The position is unchanged.
void report_missing_record(int unit, std::string_view why);

// ---------------------------------------------------------------------------
// Text lines

// Writes `line` and a newline exactly as passed (its first character is
// ordinary text). A failure ends the run.
void write_line(int unit, std::string_view line);

// Reads the next line into `field`: blank-filled when shorter, cut when
// longer (the rest of the line skipped). Io::ok or Io::end; any other
// failure ends the run, and so does a line that runs on for kMaxLineBytes
// without ending (a file that is not text, such as /dev/zero).
inline constexpr std::int64_t kMaxLineBytes = std::int64_t{1} << 20;
Io read_line(int unit, std::span<char> field);

// ---------------------------------------------------------------------------
// Command line

// Takes the command line once, from main (or from a test). The array is not
// copied and must outlive the run; argv[0] is the name of the program.
void set_command_line(int argc, const char* const* argv);

// The program's usage line ("usage: wavamp IN OUT [LISTING]"), given once at
// start-up by each program, for the layer's reports of a command line that
// names too few files. The text is not copied and must outlive the run.
void set_usage(std::string_view usage);
std::string_view usage();

// From the command-line binding: argument `argument` (1 = the first) names
// the file of `unit`. When the program then uses the unit and no file is
// connected to it, the layer's report says that the command line named no
// file for it and shows the usage line.
void expect_file_from_argument(int unit, std::int64_t argument);

// From the command-line binding, just after it connected `unit` to the file
// an argument names: when that open created the file, the first read of the
// unit says so on the standard error stream (a mistyped input name reads as
// an empty file).
void note_file_from_argument(int unit);

// Number of arguments, the program name not counted.
std::int64_t arg_count();

// Argument j (0 = the name by which the program was invoked) into `buf`,
// blank-filled, cut when longer. A j beyond the arguments gives blanks.
void get_arg(std::int64_t j, std::span<char> buf);

// Argument j whole, as given; empty beyond the arguments.
std::string_view arg_text(std::int64_t j);

// The program's name for its messages ("wavamp"): the one given by
// answer_help_or_version (set_program_name), else the last part of the
// name by which it was invoked. The text is not copied.
void set_program_name(std::string_view name);
std::string_view program_name();

// ---------------------------------------------------------------------------
// Child commands. Every unit is flushed first so that the child sees whole
// files. Both return the child's exit status (or -1 when it could not run);
// callers of this system do not use it.

// Runs the command line through the system shell and waits for it.
int run_shell(std::string_view command);

// Runs argv[0] found through the command search path, with argv as its
// arguments, no shell in between. At most 15 arguments of kMaxName bytes.
int run_command(std::span<const std::string_view> argv);

// ---------------------------------------------------------------------------
// End of the run

// The normal end: cuts every output started with start_output that the run
// did not write, flushes and closes every unit, then exits with status 0.
// If a write failed (now or earlier in the run), reports it and exits with
// kIoFailureStatus instead; so too, with its own line, when a binary read
// of the run failed (read_failed), and then no output is cut.
[[noreturn]] void stop_run();

// Ends the run after a failed binary read (already reported): the line
// "UNITIO: the run ends with a failure status: a read failed (reported
// above)" on the standard error stream, every unit flushed and closed, no
// output started with start_output cut, status kIoFailureStatus.
[[noreturn]] void end_after_read_failure();

// Flushes and closes every unit, then ends the process through std::abort
// (exit status 134 as the shell reports it).
[[noreturn]] void abort_run();

// Writes one line to the standard error stream (unit 6 is flushed first so
// that the two streams keep their order on a shared terminal).
void error_line(std::string_view line);

// Reports `message` on the standard error stream, flushes and closes every
// unit, and exits with kIoFailureStatus.
[[noreturn]] void fail_run(std::string_view message);

// Flushes every unit; false if any write failed (reported).
bool flush_all();

// For the status line of xit: flushes every unit but the listing (unit 6),
// so that the line is written only for what the files hold. When this flush
// fails to write, or when a write of the run has failed and `failure_end` is
// false (the run would end with status 0), the run ends here: a line on the
// standard error stream after the write's report, every unit closed, status
// kIoFailureStatus, and no status line. So too when `failure_end` is false
// and a binary read of the run failed (end_after_read_failure). Otherwise,
// for a normal end, the outputs started with start_output that the run did
// not write are cut here, before the status line.
void flush_before_status(bool failure_end);

// ---------------------------------------------------------------------------
// Start of the run

// Enables traps for invalid operations, division by zero and overflow. On a
// trap: one line on the standard error stream naming the exception, every
// unit flushed, then the process dies of SIGFPE (status 136).
void enable_fp_traps();

// Turns those traps off again: for tools that show or convert the values a
// file holds (NaNs, infinities, values whose squares overflow) where a run
// of the chain would end at them.
void disable_fp_traps();

// Byte order of the run's units, from a value of GFORTRAN_CONVERT_UNIT:
// "native", "swap", "big_endian", "little_endian" (any case) for all units,
// and unit lists such as "big_endian:1,2" or "native;big_endian:10-20,25"; a
// mode alone may only come first, a list without a mode takes the mode
// before it (syntax in docs/record-format.md). Applies to units opened
// afterwards. Returns false (and changes nothing) when the value cannot be
// parsed; nullptr means unset (native order).
bool set_convert_setting(const char* value);

// Reads GFORTRAN_CONVERT_UNIT; a value that cannot be parsed ends the run
// with a message naming it.
void load_convert_setting();

// Everything a program does first: set_command_line, SIGXFSZ ignored (a
// write past a file-size limit fails with EFBIG and is reported),
// enable_fp_traps, load_convert_setting.
void start_run(int argc, const char* const* argv);

}  // namespace unitio
