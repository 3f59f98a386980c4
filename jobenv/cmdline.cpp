// The command line as the program was given it, and the program's usage
// line for the layer's reports.
#include <algorithm>

#include "jobenv/unitio.h"

namespace unitio {

namespace {
// The setters keep views and the argv pointer without copying, so those texts must outlive every
// later query; before set_command_line runs, each argument reads as empty and the count is 0.
std::string_view g_usage;
std::string_view g_program;
int g_argc = 0;
const char* const* g_argv = nullptr;
}  // namespace

void set_usage(std::string_view text) { g_usage = text; }
std::string_view usage() { return g_usage; }

void set_program_name(std::string_view name) { g_program = name; }
std::string_view program_name() {
  // Without a set name, "/opt/bin/wavamp" as argument 0 gives "wavamp".
  if (!g_program.empty()) return g_program;
  std::string_view a = arg_text(0);
  const std::size_t slash = a.rfind('/');
  return slash == std::string_view::npos ? a : a.substr(slash + 1);
}

std::string_view arg_text(std::int64_t j) {
  if (j >= 0 && j < g_argc && g_argv != nullptr && g_argv[j] != nullptr) return g_argv[j];
  return {};
}

void set_command_line(int argc, const char* const* argv) {
  g_argc = argc;
  g_argv = argv;
}

std::int64_t arg_count() { return g_argc > 0 ? g_argc - 1 : 0; }

void get_arg(std::int64_t j, std::span<char> buf) {
  const std::string_view a = arg_text(j);
  // A longer argument is cut silently to the buffer; "ab" in four characters becomes "ab" and two
  // blanks.
  const std::size_t k = std::min(a.size(), buf.size());
  std::copy_n(a.data(), k, buf.data());
  std::fill(buf.begin() + static_cast<std::ptrdiff_t>(k), buf.end(), ' ');
}

}  // namespace unitio
