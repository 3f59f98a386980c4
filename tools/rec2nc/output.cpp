// The output written aside and renamed into place (output.h).
#include "output.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rec2nc {

namespace {

// netCDF classic and 64-bit offset files begin "CDF" and a version byte;
// netCDF-4 files are HDF5 files, whose signature stands at byte 0 or, after
// a user block, at 512, 1024, 2048, ...
bool looks_like_netcdf(int fd, std::int64_t size) {
  std::array<unsigned char, 8> b{};
  if (::pread(fd, b.data(), 4, 0) == 4 && b[0] == 'C' && b[1] == 'D' && b[2] == 'F' &&
      (b[3] == 1 || b[3] == 2 || b[3] == 5)) {
    return true;
  }
  static constexpr std::array<unsigned char, 8> kHdf5 = {0x89, 'H',  'D',  'F',
                                                         '\r', '\n', 0x1a, '\n'};
  for (std::int64_t at = 0; at + 8 <= size && at <= (std::int64_t{1} << 20);
       at = at == 0 ? 512 : 2 * at) {
    if (::pread(fd, b.data(), 8, static_cast<off_t>(at)) == 8 && b == kHdf5) return true;
  }
  return false;
}

constexpr toolkit::OutputKind kNetcdf{
    "a netCDF file", "its first bytes are neither netCDF's nor HDF5's", looks_like_netcdf};

}  // namespace

std::string Output::check(const std::string& name, const std::string& input, bool force) {
  return out_.check(name, input, force, kNetcdf);
}

std::string Output::create_temporary(std::string& why) {
  why = out_.create(false);
  if (!why.empty()) return "";
  std::string path = out_.fd_path();
  if (::access(path.c_str(), F_OK) == 0) return path;
  // Without /proc: the temporary file by its name, made absolute (a name
  // beginning with "/" is never taken for a URL).
  path = out_.path();
  if (path.front() != '/') {
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) {
        why = std::string("cannot find the working directory: ") + std::strerror(errno);
        out_.discard();
        return "";
      }
      cwd.resize(2 * cwd.size());
    }
    path = std::string(cwd.data()) + "/" + path;
  }
  return path;
}

}  // namespace rec2nc
