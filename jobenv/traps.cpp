// Floating-point traps. The handler names the exception, writes out every
// unit's pending bytes, frees the blocks reserved past each file's end and
// lets the process die of the signal; it calls only async-signal-safe
// functions (write, pwrite, fallocate, fstat, ftruncate, sigaction, raise,
// _exit).
#include <fenv.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "transport.h"
#include "unit_table.h"

namespace unitio {
using namespace detail;

namespace {

// The exceptions that end a run.
constexpr int kTrapped = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

void on_fpe(int sig, siginfo_t* info, void*) {
  const char* what = "floating-point exception";
  g_in_trap = true;  // from here on, reports call only async-signal-safe functions
  switch (info ? info->si_code : 0) {
    case FPE_FLTINV:
      what = "invalid floating-point operation";
      break;
    case FPE_FLTDIV:
      what = "floating-point division by zero";
      break;
    case FPE_FLTOVF:
      what = "floating-point overflow";
      break;
    case FPE_FLTUND:
      what = "floating-point underflow";
      break;
    case FPE_FLTRES:
      what = "inexact floating-point result";
      break;
    case FPE_INTDIV:
      what = "integer division by zero";
      break;
    case FPE_INTOVF:
      what = "integer overflow";
      break;
    default:
      break;
  }
  flush_listing();
  Line l;
  l.text("Floating-point trap: ").text(what).text("; the run is ended.\n");
  write_stderr(l.view());
  for (int i = 1; i <= kMaxUnit; ++i) {
    flush_unit(i);
    if (g_unit[i].connected && g_unit[i].fd >= 0) free_reserve(g_unit[i]);
  }
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace

void enable_fp_traps() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_fpe;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGFPE, &sa, nullptr);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(kTrapped);
}

void disable_fp_traps() { fedisableexcept(kTrapped); }

}  // namespace unitio
