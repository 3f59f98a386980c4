// Fuzz target for a whole wavamp run on an arbitrary input file, in-process:
// the bytes become the input file, the run's end (xit, or the unit I/O
// layer's end after a failure) is handed back as an exception, and the
// listing goes to a file of its own. Every input must end the run in one of
// its defined ways: the normal end, a refusal, a failed write, or a
// floating-point trap.
//
// Floating-point traps. A real run enables them, so that an overflow or an
// invalid operation ends it (status 136). Here they are enabled for the
// length of the run as well, and a trap jumps back to the harness instead of
// ending the process. With traps on, every infinity or NaN that the run's
// own arithmetic makes ends the run where it is made. What traps cannot
// stop is a NaN or an infinity that comes from the file as a value (a
// density 0 or 1 word, or the bounds of a packed record), which quiet
// arithmetic and comparisons carry on; packed into a quantized output
// record, it would reach a conversion of a real to an integer, which is
// undefined for such a value. A real run traps before it (a GCC build at
// the signalling comparisons of the search for the bounds) or at the
// conversion instruction itself, but the latter is no promise of the
// language, and a clang build's quiet comparisons carry a NaN that far. So
// such inputs (a value of this kind in a "FOUR" record read, and any "FOUR"
// record read at a quantized density, which the output's density may come
// from) are passed over, after a scan of the records the run would read.
//
// The output file is limited to kOutputLimit bytes (RLIMIT_FSIZE, SIGXFSZ
// ignored), so that an input of records without latitudes, which makes one
// output record per wave from a few input bytes, fails its writes instead
// of filling the disk.
#include <fenv.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"
#include "main/program.h"
#include "recformat/label.h"
#include "recio/reader.h"

namespace {

constexpr std::int64_t kMaxx = 12672;  // the program's data capacity
constexpr rlim_t kOutputLimit = rlim_t{4} << 20;

std::array<std::int64_t, recformat::kLabelWords + kMaxx> scan_buf;

// True when a "FOUR" record that the run would read holds a NaN or an
// infinity as a value, and some such record is packed (see above). The
// scan makes the run's own calls: recget of the next "FOUR" record, from
// the start, until it fails or ends the run.
bool nonfinite_to_packing(const std::string& in, std::int64_t kfour) {
  fuzzharness::fresh_layer();
  if (unitio::try_open(1, in, unitio::Form::binary, unitio::OpenStatus::must_exist,
                       unitio::Position::start) != 0) {
    return false;
  }
  bool nonfinite = false, packed = false;
  try {
    for (;;) {
      bool ok = false;
      recget(1, kfour, -1, -1, -1, scan_buf, kMaxx, ok);
      if (!ok) break;
      std::int64_t len = 0, nwds = 0, npack = 0;
      lblchk(len, nwds, npack, scan_buf);
      // The data words read (len may be anything: a wrapped length reads
      // none), of which the values or the bounds.
      const std::int64_t read = len < INT64_MIN + 8 ? 0 : std::min(len - 8, kMaxx);
      if (npack >= 2) packed = true;
      const std::int64_t n = std::max<std::int64_t>(std::min(npack >= 2 ? 2 : nwds, read), 0);
      for (std::int64_t i = 0; i < n; ++i) {
        if (!std::isfinite(std::bit_cast<double>(
                scan_buf[recformat::kLabelWords + static_cast<std::size_t>(i)])))
          nonfinite = true;
      }
      if (nonfinite && packed) break;
    }
    unitio::close_unit(1);
  } catch (const fuzzharness::RunEnded&) {
    // The run would end here too.
  }
  return nonfinite && packed;
}

sigjmp_buf trap_jump;
void on_trap(int) { siglongjmp(trap_jump, 1); }

void limit_output() {
  struct rlimit r;
  if (getrlimit(RLIMIT_FSIZE, &r) == 0 &&
      (r.rlim_cur == RLIM_INFINITY || r.rlim_cur > kOutputLimit)) {
    r.rlim_cur = kOutputLimit;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string in = fuzzharness::scratch_path("wavamp-in");
  static const std::string out = fuzzharness::scratch_path("wavamp-out");
  static const std::string list = fuzzharness::scratch_path("wavamp-list");
  static const char* const argv[] = {"wavamp", in.c_str(), out.c_str(), list.c_str(), nullptr};
  static const std::int64_t kfour = [] {
    limit_output();
    return nc4to8("FOUR");
  }();
  if (!fuzzharness::write_bytes(in, data, size)) return 0;
  machtyp.machine = 1;
  machtyp.intsize = 1;
  if (nonfinite_to_packing(in, kfour)) return 0;

  // The listing is appended to its file: each run starts it afresh.
  unlink(list.c_str());
  unitio::reset_for_tests();
  unitio::set_end_handler(fuzzharness::throw_end);
  unitio::set_command_line(4, argv);

  struct sigaction trap, old;
  trap.sa_handler = on_trap;
  trap.sa_flags = 0;
  sigemptyset(&trap.sa_mask);
  sigaction(SIGFPE, &trap, &old);
  if (sigsetjmp(trap_jump, 1) == 0) {
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    try {
      wavamp();
    } catch (const fuzzharness::RunEnded&) {
      // The run's end: every unit closed.
    }
  }
  // After a trap the units are left as they were; the next input's reset
  // drops them.
  fedisableexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  sigaction(SIGFPE, &old, nullptr);
  return 0;
}
