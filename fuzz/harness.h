// What the in-process fuzz targets share: the end of a run caught as an
// exception instead of ending the process, a scratch file per process for
// the bytes under test, and the listing sent to /dev/null so that the
// fuzzer's own output stays readable.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"

namespace fuzzharness {

// Thrown by the end handler: the run ended through the unit I/O layer
// (status 0, 2, or 134 for an abort) and every unit is closed.
struct RunEnded {
  int status;
};

[[noreturn]] inline void throw_end(int status) { throw RunEnded{status}; }

// $TMPDIR/wavamp-fuzz-<what>-<pid>: one file per target and process, so
// that parallel fuzzing jobs do not share it. Removed when the process
// exits normally.
inline std::string scratch_path(const char* what) {
  static std::string made[4];
  static int count = 0;
  const char* t = std::getenv("TMPDIR");
  std::string path =
      std::string(t && *t ? t : "/tmp") + "/wavamp-fuzz-" + what + "-" + std::to_string(getpid());
  if (count < 4) {
    if (count == 0) {
      std::atexit([] {
        for (const std::string& p : made) {
          if (!p.empty()) unlink(p.c_str());
        }
      });
    }
    made[count++] = path;
  }
  return path;
}

inline bool write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A fresh unit I/O layer whose end of run throws RunEnded, with the listing
// (unit 6) on /dev/null.
inline void fresh_layer() {
  unitio::reset_for_tests();
  unitio::set_end_handler(throw_end);
  unitio::open_unit(unitio::kStdout, "/dev/null", unitio::Form::text);
}

// A fresh layer (fresh_layer) with `path` connected to unit 1 as a record
// file in big-endian or native order; false when it cannot be opened.
inline bool open_unit1(const std::string& path, bool big) {
  fresh_layer();
  unitio::set_convert_setting(big ? "big_endian" : "native");
  return unitio::try_open(1, path, unitio::Form::binary, unitio::OpenStatus::must_exist,
                          unitio::Position::start) == 0;
}

// The input of the targets that read a record file: its first byte holds
// control bits (bit 0: the file is big-endian), the rest the file's bytes.
struct RecordInput {
  std::uint8_t control = 0;
  std::int64_t words = 0;  // the file's size in words
};

// Writes the file's bytes to `path`, sets the word model (1, 1) and
// connects the file to unit 1 in a fresh layer (open_unit1); false when
// there is no input or it cannot be written or opened. Call it inside the
// target's try: the layer's end of a run throws RunEnded.
inline bool open_record_input(const std::string& path, const std::uint8_t* data, std::size_t size,
                              RecordInput& in) {
  if (size < 1) return false;
  in.control = data[0];
  in.words = static_cast<std::int64_t>((size - 1) / 8);
  if (!write_bytes(path, data + 1, size - 1)) return false;
  machtyp.machine = 1;
  machtyp.intsize = 1;
  return open_unit1(path, (in.control & 1) != 0);
}

}  // namespace fuzzharness
