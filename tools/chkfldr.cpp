// chkfldr PATH OUTFILE
//
// When PATH names a directory (a link to one included), writes the
// directory's name with a trailing "/" as the first line of OUTFILE;
// otherwise creates nothing. PATH is taken as it stands: no option is
// recognised and nothing in it is expanded. Exit status 0 for a directory,
// 1 for anything else, 2 for a wrong number of arguments or a failed write.
// A single argument --help or --version (a call that names no OUTFILE, so
// no test) prints the usage or the version.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "jobenv/version.h"

namespace {

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(
        "usage: chkfldr PATH OUTFILE\n"
        "When PATH names a directory, writes its name with a trailing / as the first\n"
        "line of OUTFILE and exits 0; otherwise creates nothing and exits 1.\n"
        "Run by the programs of the family that test a directory argument.\n"
        "See chkfldr(1).\n",
        stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("chkfldr (wavamp) %s\n", wavamp_version::kVersion);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  if (argc != 3) {
    std::fputs("usage: chkfldr PATH OUTFILE\n", stderr);
    return 2;
  }
  const char* path = argv[1];
  const char* outfile = argv[2];

  struct stat st;
  if (path[0] == '\0' || ::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return 1;
  }

  const std::size_t n = std::strlen(path);
  const int fd = ::open(outfile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "chkfldr: cannot create %s: %s\n", outfile, std::strerror(errno));
    return 2;
  }
  bool ok = write_all(fd, path, n);
  if (ok && path[n - 1] != '/') ok = write_all(fd, "/", 1);
  if (ok) ok = write_all(fd, "\n", 1);
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "chkfldr: cannot write %s: %s\n", outfile, std::strerror(errno));
    return 2;
  }
  return 0;
}
