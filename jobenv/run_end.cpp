// The end of the run: every unit flushed and closed, then the exit status.
#include <cstdlib>

#include "jobenv/unitio_test_hooks.h"
#include "transport.h"
#include "unit_table.h"

namespace unitio {
using namespace detail;

namespace {

EndHandler g_end_handler = nullptr;

// The end of a run whose writes failed (each reported when it was found).
[[noreturn]] void end_after_write_failure() {
  flush_listing();
  write_stderr("UNITIO: the run ends with a failure status: a write failed (reported above)\n");
  close_all();
  end_process(kIoFailureStatus);
}

constexpr std::string_view kReadFailed =
    "UNITIO: the run ends with a failure status: a read failed (reported above)\n";

}  // namespace

void end_after_read_failure() {
  set_up_once();
  flush_listing();
  write_stderr(kReadFailed);
  close_all();
  end_process(kIoFailureStatus);
}

namespace detail {

void end_process(int status) {
  if (g_end_handler != nullptr) g_end_handler(status);
  if (status == 134) std::abort();
  std::_Exit(status);
}

}  // namespace detail

bool flush_all() {
  set_up_once();
  bool ok = true;
  for (int i = 1; i <= kMaxUnit; ++i) {
    if (g_unit[i].connected) ok = flush_unit(i) && ok;
  }
  return ok && !g_write_failed;
}

void flush_before_status(bool failure_end) {
  set_up_once();
  bool lost = false;  // bytes that this flush could not write
  for (int i = 1; i <= kMaxUnit; ++i) {
    Unit& u = g_unit[i];
    if (i == kStdout || !u.connected) continue;
    const bool failed_before = u.write_failed;
    if (!flush_unit(i) && !failed_before) lost = true;
  }
  if (lost || (g_write_failed && !failure_end)) end_after_write_failure();
  if (failure_end) return;
  if (g_read_failed) end_after_read_failure();
  if (!cut_unwritten_outputs()) end_after_write_failure();
}

void set_end_handler(EndHandler handler) { g_end_handler = handler; }

void stop_run() {
  set_up_once();
  if (!g_write_failed) {
    if (g_read_failed) end_after_read_failure();
    cut_unwritten_outputs();  // a cut that fails counts as a failed write
  }
  if (!close_all()) {
    write_stderr("UNITIO: the run ends with a failure status: a write failed (reported above)\n");
    end_process(kIoFailureStatus);
  }
  end_process(0);
}

void abort_run() {
  close_all();
  end_process(134);
}

void error_line(std::string_view line) {
  set_up_once();
  flush_listing();
  Line l;
  l.text(line).text("\n");
  write_stderr(l.view());
}

void fail_run(std::string_view message) {
  error_line(message);
  close_all();
  end_process(kIoFailureStatus);
}

}  // namespace unitio
