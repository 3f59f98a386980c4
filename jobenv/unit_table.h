// The unit table of the unit I/O layer, shared by the files that make up the
// layer (private to jobenv/). Each unit owns a fixed buffer; a unit is idle,
// reading (the buffer holds file bytes from `base`, the cursor at `lo`) or
// writing (the buffer holds bytes not yet written, to go at `base`). Regular
// files are reached with pread/pwrite at the unit's own offsets, so a skip
// beyond the buffer costs no read; streams (the standard input and output,
// pipes, terminals) with plain read/write. The record framing is drawn in
// docs/record-format.md.
//
// The files of the layer: unit_table.cpp (the table and the reports),
// transport.h and transport.cpp (bytes between buffers and files), framing.cpp (binary
// records), connect.cpp (open, rewind, end of file, close), textline.cpp,
// cmdline.cpp, child.cpp (child commands), run_end.cpp, run_start.cpp,
// traps.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jobenv/line.h"
#include "jobenv/unitio.h"

namespace unitio::detail {

enum class Mode : unsigned char { idle, reading, writing };

struct Unit {
  bool connected = false;
  bool std_stream = false;  // the standard input or output: never closed
  bool seekable = false;    // pread/pwrite at explicit offsets
  bool regular = false;     // a regular file: its size is known, it can be cut
  bool swap = false;        // binary words and length fields byte-reversed
  bool write_failed = false;
  bool created = false;        // the open created the file (it did not exist)
  bool from_argument = false;  // connected by the command-line binding to an argument's file
  bool append = false;         // opened with O_APPEND: written with write(2), never cut
  int write_errno = 0;         // opened for reading only: writes fail with this
  Form form = Form::text;
  Mode mode = Mode::idle;
  int fd = -1;
  std::int64_t base = 0;   // file offset of buffer byte 0
  std::size_t lo = 0;      // reading: next unread byte
  std::size_t hi = 0;      // reading: end of valid bytes; writing: bytes pending
  std::int64_t size = -1;  // file size while reading a regular file
  bool at_eof = false;     // a stream returned end of file
  // Reading a file of large records: the buffer reads ahead only a little,
  // so that the data of each large record go from the file straight to
  // the caller's array instead of through the buffer, and a record passed
  // unread is not read into the buffer first. Set by a record of
  // kDirectBytes or more read or passed, cleared after kSmallRun smaller
  // ones in a row.
  bool large_records = false;
  int small_run = 0;
  // Writing a regular file: its blocks are reserved ahead of the writes
  // (fallocate, keeping the size) up to `reserved`, so that the file system
  // allocates them in large steps instead of page by page. The size stays
  // what was written; the reserve past the end is freed at the close.
  std::int64_t reserved = 0;
  bool no_reserve = false;  // the file system refused a reservation
  // Started as the run's output (start_output) and not yet written: cut at
  // `cut_at` when the run ends normally.
  bool cut_pending = false;
  std::int64_t cut_at = 0;
  std::int64_t recno = 0;      // records (or lines) passed since the start
  std::int64_t block_rec = 1;  // writing: the first record in the buffer
  std::size_t name_len = 0;
  char name[kMaxName + 1] = {};
  std::size_t err_len = 0;
  char err[Line::kCapacity] = {};
  int open_errno = 0;  // not connected: the error of the open that failed (name kept)
};

constexpr std::size_t kDirectBytes = std::size_t{1} << 15;  // 32 KiB
constexpr std::size_t kSmallAhead = 4096;
// What a buffer that runs dry reads ahead in a file of large records: the
// trailing length field of a record passed unread, the next label record
// (72 bytes, 136 in the 32-bit word model) and the length field of its data
// record, in one small read. More would be bytes of the next data record,
// which goes straight to its array or is passed over in turn: a scan of the
// labels of such a file reads little more than the labels.
constexpr std::size_t kPassAhead = 256;
constexpr int kSmallRun = 8;
constexpr std::int64_t kReserveStep = std::int64_t{8} << 20;  // 8 MiB

// The buffers live in static storage: the layer allocates nothing.
extern unsigned char g_buf[kMaxUnit + 1][kBufferBytes];
extern Unit g_unit[kMaxUnit + 1];
extern bool g_write_failed;  // some write of the run failed
extern bool g_read_failed;   // some binary read of the run failed (not a clean end)
extern std::int64_t g_max_piece;
// For each unit, the command-line argument that names its file (0: none).
extern std::int64_t g_arg_of_unit[kMaxUnit + 1];
// Set while the trap handler runs: reports then use only
// async-signal-safe calls.
extern volatile bool g_in_trap;

// ---------------------------------------------------------------------------
// The unit table and the reports (unit_table.cpp)

// Puts units 5 and 6 on the standard streams, once, before any use of the
// layer.
extern bool g_set_up;
void set_up_streams();
inline void set_up_once() {
  if (!g_set_up) [[unlikely]]
    set_up_streams();
}
// Forgets every unit and the run's failures (reset_for_tests).
void clear_table();

// The connected unit `unit`, for the operation `op` ("a rewind"); ends the
// run with a report naming what is missing when it is not connected.
[[noreturn]] void fail_not_connected(int unit, const char* op);
inline Unit& connected_unit(int unit, const char* op) {
  set_up_once();
  if (unit < 1 || unit > kMaxUnit || !g_unit[unit].connected) [[unlikely]]
    fail_not_connected(unit, op);
  return g_unit[unit];
}

// Logical file offset of the unit's next byte.
std::int64_t position(const Unit& u);

// The standard error stream, or the report handler where one is set
// (set_report_handler).
void write_stderr(std::string_view s);
// "unit 2 (file "out"), record 3 at byte offset 1234: " as the start of a
// report.
void describe(Line& l, int unit, bool with_record, std::int64_t recno, std::int64_t offset);
// "UNITIO: " + the line, on the standard error stream.
void report_line(const Line& l);
// `recno`, `offset`: the first record of the bytes that were not written,
// and where they were to go.
void report_write_failure(int unit, int error, std::int64_t recno, std::int64_t offset);
// Records a read error for last_error() and reports it.
void set_error(int unit, std::int64_t recno, std::int64_t offset, const Line& why);

// End the run with one of the layer's own reports.
[[noreturn]] void fail_layer(std::string_view message);
[[noreturn]] void fail_unit(int unit, std::string_view what);

// ---------------------------------------------------------------------------
// Connections (connect.cpp)

// Flushes and closes one unit, or every unit; false if a write failed
// (reported).
bool close_one(int unit);
bool close_all();
// Cuts the outputs started with start_output that the run did not write;
// false if a cut failed (reported).
bool cut_unwritten_outputs();

// ---------------------------------------------------------------------------
// The end of the run (run_end.cpp)

// The process ends here with `status` (134 standing for the abort), unless
// an in-process run has asked to be handed the end instead.
[[noreturn]] void end_process(int status);

}  // namespace unitio::detail
