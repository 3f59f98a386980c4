// The output written aside and renamed into place (output.h).
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rec2nc {

namespace {

std::string what_it_is(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// netCDF classic and 64-bit offset files begin "CDF" and a version byte;
// netCDF-4 files are HDF5 files, whose signature stands at byte 0 or, after
// a user block, at 512, 1024, 2048, ...
bool looks_like_netcdf(int fd, off_t size) {
  std::array<unsigned char, 8> b{};
  if (::pread(fd, b.data(), 4, 0) == 4 && b[0] == 'C' && b[1] == 'D' && b[2] == 'F' &&
      (b[3] == 1 || b[3] == 2 || b[3] == 5)) {
    return true;
  }
  static constexpr std::array<unsigned char, 8> kHdf5 = {0x89, 'H',  'D',  'F',
                                                         '\r', '\n', 0x1a, '\n'};
  for (off_t at = 0; at + 8 <= size && at <= (off_t{1} << 20); at = at == 0 ? 512 : 2 * at) {
    if (::pread(fd, b.data(), 8, at) == 8 && b == kHdf5) return true;
  }
  return false;
}

}  // namespace

std::string Output::check(const std::string& name, const std::string& input, bool force) {
  name_ = name;
  std::string target = name;
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(name.c_str(), nullptr);
    if (real == nullptr) {
      return name +
             ": is a symbolic link to a file that cannot be reached: " + std::strerror(errno);
    }
    target = real;
    std::free(real);
  }
  const std::size_t slash = target.find_last_of('/');
  dir_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  base_ = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base_.empty()) return name + ": names a directory, not a file";

  existed_ = ::stat(target.c_str(), &st) == 0;
  if (!existed_ && errno != ENOENT) return name + ": " + std::strerror(errno);
  if (existed_) {
    if (!S_ISREG(st.st_mode)) {
      return name + ": is " + what_it_is(st.st_mode) +
             "; rec2nc writes its output as a regular file";
    }
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
      return name + ": is the input file; the output must be another file";
    }
    mode_ = st.st_mode & 07777;
    // Write permission: the file is replaced, not written, but a file its
    // owner made read-only is not to be replaced behind its back (root,
    // whom access() lets write anything, included).
    if ((st.st_mode & 0222) == 0) {
      return name + ": cannot be replaced: " + std::strerror(EACCES) + " (the file is read-only)";
    }
    if (::access(target.c_str(), W_OK) != 0) {
      return name + ": cannot be replaced: " + std::strerror(errno);
    }
    if (!force && st.st_size > 0) {
      const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
        return name + ": cannot be read to see what it holds: " + std::strerror(errno) +
               " (--force replaces it)";
      }
      const bool netcdf = looks_like_netcdf(fd, st.st_size);
      ::close(fd);
      if (!netcdf) {
        return name + ": exists and is not a netCDF file (its first bytes are neither " +
               "netCDF's nor HDF5's); it is left as it is (--force replaces it)";
      }
    }
  }
  dir_fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) return name + ": cannot write in " + dir_ + ": " + std::strerror(errno);
  return "";
}

std::string Output::create_temporary(std::string& why) {
  // The directory through its descriptor, and a hidden name of letters:
  // the path that netCDF opens holds no character of the user's names
  // (netCDF takes some of them for others).
  const std::string in_dir = "/proc/self/fd/" + std::to_string(dir_fd_) + "/";
  std::string path = in_dir + ".rec2nc-XXXXXX.tmp";
  const int fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
  if (fd < 0) {
    why = name_ + ": cannot create a file in " + dir_ + ": " + std::strerror(errno);
    return "";
  }
  ::close(fd);
  temp_ = path.substr(in_dir.size());
  return path;
}

std::string Output::commit() {
  mode_t mode = mode_;
  if (!existed_) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmodat(dir_fd_, temp_.c_str(), mode, 0) != 0 ||
      ::renameat(dir_fd_, temp_.c_str(), dir_fd_, base_.c_str()) != 0) {
    const std::string why = name_ + ": cannot be put in place: " + std::strerror(errno);
    discard();
    return why;
  }
  temp_.clear();
  return "";
}

void Output::discard() noexcept {
  if (!temp_.empty() && dir_fd_ >= 0) ::unlinkat(dir_fd_, temp_.c_str(), 0);
}

}  // namespace rec2nc
