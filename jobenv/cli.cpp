// --help and --version, answered wherever they stand among the arguments.
#include "jobenv/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jobenv/unitio.h"
#include "jobenv/version.h"

namespace unitio {

namespace {

// Ends the program after its help or version text: status 0, or 2 with a
// line on the standard error stream when the text could not be written (a
// full disk, a closed pipe), so that a failure is not taken for the text.
[[noreturn]] void end_after_text(std::string_view name) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) std::exit(0);
  const int err = errno;
  std::fprintf(stderr, "%.*s: cannot write to the standard output: %s\n",
               static_cast<int>(name.size()), name.data(),
               err != 0 ? std::strerror(err) : "write error");
  std::exit(2);
}

}  // namespace

void answer_help_or_version(int argc, const char* const* argv, const ProgramHelp& help) {
  set_usage(help.usage);
  set_program_name(help.name);
  // Wherever it stands among the arguments: `wavamp in out --help` asks for
  // help, it names no listing. The first of the two that comes is answered.
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view arg = argv[i];
    if (arg == "--help" || (help.dash_h && arg == "-h")) {
      std::fwrite(help.usage.data(), 1, help.usage.size(), stdout);
      std::fputc('\n', stdout);
      if (!help.help.empty()) std::fwrite(help.help.data(), 1, help.help.size(), stdout);
      end_after_text(help.name);
    }
    if (arg == "--version") {
      std::printf("%.*s (wavamp) %s\n", static_cast<int>(help.name.size()), help.name.data(),
                  wavamp_version::kVersion);
      end_after_text(help.name);
    }
  }
}

}  // namespace unitio
