// The start of the run, and the reset of the layer for tests.
#include <signal.h>

#include "convert.h"
#include "jobenv/isa.h"
#include "jobenv/unitio_test_hooks.h"
#include "unit_table.h"

namespace unitio {
using namespace detail;

// What every program does first, before it binds any file.
void start_run(int argc, const char* const* argv) {
  set_command_line(argc, argv);
  // A file-size limit (ulimit -f) makes the write that passes it fail with
  // EFBIG, reported as any failed write, instead of killing the run with
  // SIGXFSZ before it can say so.
  ::signal(SIGXFSZ, SIG_IGN);
  enable_fp_traps();
  load_convert_setting();
  isa::load_setting();
  set_up_once();
}

void reset_for_tests() {
  clear_table();
  convert::reset();
  set_up_once();
}

}  // namespace unitio
