// A tool's output file: looked at before anything is read, written under a
// temporary name beside it and renamed into place once whole (toolkit.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"
#include "toolkit.h"

namespace toolkit {

namespace {

std::string err(int e) { return std::strerror(e); }

std::string dir_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string what_it_is(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The temporary files alive, for the signal handlers and the ends of the
// run: fixed storage, so that a handler only reads what is already there.
struct Slot {
  int dir_fd = -1;
  char name[NAME_MAX + 1] = {};
};
constexpr int kSlots = 8;
Slot g_slots[kSlots];
volatile sig_atomic_t g_abort_status = -1;

void remove_all() noexcept {
  for (Slot& s : g_slots) {
    if (s.name[0] != '\0') ::unlinkat(s.dir_fd, s.name, 0);
    s.name[0] = '\0';
  }
}

void remove_and_raise(int sig) {
  remove_all();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered once the handler returns
}

// The layer's ends (its failure reports, its abort after a star status
// line, stop_run): the temporary files go first.
void on_end(int status) {
  remove_all();
  if (status == 134 && g_abort_status >= 0) std::_Exit(g_abort_status);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT};

void install_handlers() {
  static bool done = false;
  if (done) return;
  done = true;
  // (A file-size limit is a write that fails, reported, not a death that
  // would leave the temporary file behind: unitio::start_run ignores
  // SIGXFSZ.)
  for (int sig : kSignals) catch_signal(sig, remove_and_raise);
  unitio::set_end_handler(on_end);
}

// The handled signals held off while a temporary file comes and is noted.
struct Held {
  sigset_t old;
  Held() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~Held() { ::sigprocmask(SIG_SETMASK, &old, nullptr); }
};

bool write_all(int fd, const char* p, std::size_t n, int& e) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      e = w < 0 ? errno : EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A record file's first length field, in either byte order, with room for
// it and its closing field; a first piece (a negative length) is closed
// by its own length too.
bool first_length_fits(int fd, std::int64_t size) {
  unsigned char head[4];
  if (::pread(fd, head, 4, 0) != 4) return false;
  for (bool big : {false, true}) {
    std::uint32_t raw = 0;
    for (int i = 0; i < 4; ++i) raw |= std::uint32_t{head[big ? i : 3 - i]} << (24 - 8 * i);
    const std::int64_t len = static_cast<std::int32_t>(raw);
    const std::int64_t mag = len < 0 ? -len : len;
    if (mag == 0 || mag > size - 8) continue;
    unsigned char tail[4];
    if (::pread(fd, tail, 4, static_cast<off_t>(4 + mag)) != 4) continue;
    if (len < 0 || std::memcmp(tail, head, 4) == 0) return true;
  }
  return false;
}

}  // namespace

const OutputKind kRecordFileKind{"a record file", "its first length field fits neither byte order",
                                 first_length_fits};

void catch_signal(int sig, void (*handler)(int)) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  ::signal(sig, handler);
}

void end_aborts_with(int status) {
  g_abort_status = status;
  install_handlers();
}

void discard_outputs() noexcept { remove_all(); }

Output::~Output() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

std::string Output::check(std::string_view name, std::string_view input, bool force,
                          const OutputKind& kind) {
  name_ = name;
  const std::string shown_name = shown(name);
  // A symbolic link is followed to the file it names (made anew if it does
  // not exist yet): that file is replaced, the link stays.
  target_ = name_;
  struct stat st {};
  // A device or a pipe is opened by its name, links and all (/dev/stdout
  // names a pipe through /proc's links, whose text is no path).
  const bool stream =
      ::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  for (int hops = 0; !stream && ::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(target_.c_str(), buf, sizeof buf);
    if (n == static_cast<ssize_t>(sizeof buf)) return shown_name + ": " + err(ENAMETOOLONG);
    if (hops == 40 || n <= 0) return shown_name + ": " + err(hops == 40 ? ELOOP : errno);
    const std::string to(buf, static_cast<std::size_t>(n));
    target_ = to[0] == '/' ? to : dir_of(target_) + "/" + to;
  }
  if (target_.empty() || target_.back() == '/')
    return shown_name + ": names a directory, not a file";
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return shown_name + ": " + err(errno);
  if (exists) {
    if (S_ISDIR(st.st_mode)) return shown_name + ": is a directory";
    struct stat in {};
    if (!input.empty() && ::stat(std::string(input).c_str(), &in) == 0 && in.st_dev == st.st_dev &&
        in.st_ino == st.st_ino) {
      return shown_name + ": is the input file; the output must be another file";
    }
    if (S_ISSOCK(st.st_mode)) return shown_name + ": is " + what_it_is(st.st_mode);
    direct_ = !S_ISREG(st.st_mode);
    mode_ = st.st_mode & 07777;
    if (direct_) {
      // A device or a pipe: written to, not replaced.
      if (::access(target_.c_str(), W_OK) != 0) {
        return shown_name + ": cannot be written: " + err(errno);
      }
      return "";
    }
    // A file its owner made read-only is not replaced behind its back (nor
    // by root, whom access() lets write anything).
    if ((st.st_mode & 0222) == 0) {
      return shown_name + ": cannot be replaced: " + err(EACCES) + " (the file is read-only)";
    }
    if (::access(target_.c_str(), W_OK) != 0) {
      return shown_name + ": cannot be replaced: " + err(errno);
    }
    if (!force && st.st_size > 0) {
      const int fd = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) {
        return shown_name + ": cannot be read to see what it holds: " + err(errno) +
               " (--force replaces it)";
      }
      const bool holds = kind.holds(fd, static_cast<std::int64_t>(st.st_size));
      ::close(fd);
      if (!holds) {
        return shown_name + ": exists and is not " + std::string(kind.what) + " (" +
               std::string(kind.why_not) + "); it is left as it is (--force replaces it)";
      }
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }
  dir_ = dir_of(target_);
  dir_fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0 || ::access(dir_.c_str(), W_OK | X_OK) != 0) {
    return shown_name + ": cannot write in " + shown(dir_) + ": " + err(errno);
  }
  return "";
}

std::string Output::create(bool stream) {
  if (direct_ && stream) {
    path_ = target_;
    return "";
  }
  std::string dir = dir_;
  if (direct_) {  // the device's directory is not the place: TMPDIR is
    const char* tmp = std::getenv("TMPDIR");
    dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) return shown(name_) + ": cannot write in " + shown(dir) + ": " + err(errno);
  }
  // ".OUT.TOOL-XXXXXX", OUT cut so that the whole stays a name and a path
  // the system takes, and its characters plain (letters, digits, ".", "-",
  // "_"; any other byte "_"): a link's target is as plain as a given name
  // for the libraries that read "%" and the like in a file name.
  std::string tail(".");
  tail.append(tool_name()).append("-XXXXXX");
  std::string base = base_of(target_);
  for (char& c : base) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) c = '_';
  }
  const std::string head =
      direct_ || target_.find('/') != std::string::npos ? dir + "/." : std::string(".");
  std::size_t room = NAME_MAX - tail.size() - 1;
  const std::size_t path_room = unitio::kMaxName;  // the longest path the unit layer opens
  if (head.size() + tail.size() > path_room) {
    return shown(name_) + ": cannot create a file in " + shown(dir) + ": " + err(ENAMETOOLONG);
  }
  room = std::min(room, path_room - head.size() - tail.size());
  if (base.size() > room) base.resize(room);
  std::string path = head + base + tail;
  install_handlers();
  Held held;
  Slot* slot = nullptr;
  for (Slot& s : g_slots) {
    if (s.name[0] == '\0') {
      slot = &s;
      break;
    }
  }
  fd_ = slot != nullptr ? ::mkostemp(path.data(), O_CLOEXEC) : -1;
  if (fd_ < 0) {
    return shown(name_) + ": cannot create a file in " + shown(dir) + ": " +
           err(slot != nullptr ? errno : EMFILE);
  }
  temp_ = base_of(path);
  slot->dir_fd = dir_fd_;
  std::memcpy(slot->name, temp_.c_str(), temp_.size() + 1);
  path_ = path;
  return "";
}

std::string Output::fd_path() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::string Output::commit() {
  if (temp_.empty()) return "";  // written straight to the device or pipe
  int e = 0;
  if (direct_) {
    const int out = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out < 0) {
      e = errno;
    } else {
      char buf[1 << 16];
      for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) e = errno;
        if (n <= 0 || !write_all(out, buf, static_cast<std::size_t>(n), e)) break;
        at += n;
      }
      if (::close(out) != 0 && e == 0) e = errno;
    }
    discard();
    return e == 0 ? "" : shown(name_) + ": cannot write: " + err(e);
  }
  if (::fchmod(fd_, mode_) != 0) e = errno;
  if (::close(fd_) != 0 && e == 0) e = errno;
  fd_ = -1;
  if (e == 0 && ::renameat(dir_fd_, temp_.c_str(), dir_fd_, base_of(target_).c_str()) != 0) {
    e = errno;
  }
  if (e != 0) {
    discard();
    return shown(name_) + ": cannot be put in place: " + err(e);
  }
  forget();
  return "";
}

void Output::forget() noexcept {
  Held held;
  for (Slot& s : g_slots) {
    if (s.dir_fd == dir_fd_ && temp_ == s.name) s.name[0] = '\0';
  }
  temp_.clear();
}

void Output::discard() noexcept {
  if (!temp_.empty()) ::unlinkat(dir_fd_, temp_.c_str(), 0);
  forget();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace toolkit
