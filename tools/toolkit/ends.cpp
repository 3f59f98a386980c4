// The ends of a tool's run, its listing and its messages, and the byte
// order of its record-file input.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jobenv/host.h"
#include "jobenv/unitio.h"
#include "toolkit.h"

namespace toolkit {

namespace detail {
const Tool* g_tool = nullptr;
}  // namespace detail

std::string_view tool_name() {
  return detail::g_tool != nullptr ? detail::g_tool->help.name : std::string_view("tool");
}

void say(std::string_view line) { unitio::write_line(unitio::kStdout, line); }

void warn(std::string_view why) {
  std::string line(tool_name());
  line.append(": ").append(why);
  unitio::error_line(line);
}

void usage_error(std::string_view why) {
  warn(why);
  if (detail::g_tool != nullptr) unitio::error_line(detail::g_tool->help.usage);
  finish(kUsage);
}

void fail(std::string_view why, int status) {
  warn(why);
  finish(status);
}

void finish(int status) {
  discard_outputs();  // a run that has not committed its output ends without it
  // Whatever went through the C library's stream (nothing, in the tools)
  // goes out first, and a failure there is one as well.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int err = errno;
    warn(std::string("cannot write to the standard output: ") +
         (err != 0 ? std::strerror(err) : "write error"));
    status = kFailure;
  }
  // A failed write (now or earlier) ends with the layer's report and its
  // failure status; stop_run closes every unit and checks each close.
  if (status == kOk || !unitio::flush_all()) unitio::stop_run();
  for (int unit = 1; unit <= unitio::kMaxUnit; ++unit) {
    if (unit != unitio::kStdin && unit != unitio::kStdout && unitio::is_connected(unit)) {
      unitio::close_unit(unit);  // a failed close ends the run with status 2
    }
  }
  std::_Exit(status);
}

bool note_byte_order(const Arg& arg, char& forced) {
  if (arg.id != kBigEndian && arg.id != kLittleEndian) return false;
  const char now = arg.id == kBigEndian ? 'b' : 'l';
  if (forced != 0 && forced != now) usage_error("-b and -l exclude each other");
  forced = now;
  return true;
}

InputOrder open_record_input(int unit, std::string_view path, char forced) {
  const char* env = std::getenv("GFORTRAN_CONVERT_UNIT");
  const bool from_env = forced == 0 && env != nullptr && env[0] != '\0';
  // An input that cannot be opened is the tool's refusal, in its words.
  if (const int err = unitio::try_open(unit, path, unitio::Form::binary,
                                       unitio::OpenStatus::must_exist, unitio::Position::start);
      err != 0) {
    fail(shown(path) + ": " + std::strerror(err));
  }
  InputOrder order;
  if (forced != 0) {
    // An order that the first length field does not fit, where the other
    // does, reads no record: the layer's advice would name
    // GFORTRAN_CONVERT_UNIT, where the option is the cause.
    const unitio::FileOrder found = unitio::detect_unit_order(unit, nullptr);
    const bool big = forced == 'b';
    if (found != unitio::FileOrder::unknown && (found == unitio::FileOrder::big) != big) {
      const std::string given = big ? "-b" : "-l";
      fail(shown(path) + ": its first length field fits " +
               (big ? "little-endian, not big-endian" : "big-endian, not little-endian") + " as " +
               given + " says: drop " + given + " (or give " + (big ? "-l" : "-b") + ")",
           kIncomplete);
    }
    unitio::set_unit_order(unit, big);
    order.why = big ? "from -b" : "from -l";
  } else if (from_env) {
    order.why = "from GFORTRAN_CONVERT_UNIT";
  } else {
    const unitio::FileOrder found = unitio::detect_unit_order(unit, &order.empty);
    if (found != unitio::FileOrder::unknown) {
      unitio::set_unit_order(unit, found == unitio::FileOrder::big);
      order.why = "found from the first length field";
    } else {
      unitio::set_unit_order(unit, !host::kLittleEndian);
      order.why = order.empty ? "the host's order (an empty file)"
                              : "the host's order (the first length field fits neither order)";
    }
  }
  order.big = unitio::is_swapped(unit) == host::kLittleEndian;
  return order;
}

}  // namespace toolkit
