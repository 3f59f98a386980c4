// --help, --version and the byte order of a file from its first length field.
#include "jobenv/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jobenv/host.h"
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

namespace {

// Whether the 4 bytes `head` read in the given order are the first length
// field of a file of `size` bytes: a length (its magnitude, a negative one
// marking a record continued in a further piece) that leaves room for the
// closing field, preferably equal to the closing field found there.
// 0: no; 1: fits; 2: fits and the closing field matches.
int fits(int fd, const unsigned char* head, bool big, std::int64_t size) {
  std::uint32_t raw = 0;
  std::memcpy(&raw, head, 4);
  if (big == host::kLittleEndian) raw = host::bswap32(raw);
  const std::int64_t len = static_cast<std::int32_t>(raw);
  const std::int64_t mag = len < 0 ? -len : len;
  if (mag == 0 || mag > size - 8) return 0;
  unsigned char tail[4];
  if (::pread(fd, tail, 4, static_cast<off_t>(4 + mag)) != 4) return 1;
  if (len > 0 && std::memcmp(tail, head, 4) == 0) return 2;
  return 1;
}

}  // namespace

FileOrder detect_file_order(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileOrder::unknown;
  struct stat st {};
  unsigned char head[4];
  FileOrder order = FileOrder::unknown;
  if (::fstat(fd, &st) == 0 && ::pread(fd, head, 4, 0) == 4) {
    const int little = fits(fd, head, false, st.st_size);
    const int big = fits(fd, head, true, st.st_size);
    if (little > big) order = FileOrder::little;
    if (big > little) order = FileOrder::big;
  }
  ::close(fd);
  return order;
}

}  // namespace unitio
