// Where recplot's pictures go (see picture.h).
#include "picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace recplot {

namespace {

std::string err() { return std::strerror(errno); }

std::string dir_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary files alive, for the signal handler: fixed storage, so that
// the handler only reads what is already there.
constexpr int kMaxTemps = 4;
char g_temps[kMaxTemps][4096];

void forget(const std::string& temp) {
  for (auto& t : g_temps) {
    if (temp == t) t[0] = '\0';
  }
}

void on_signal(int sig) {
  for (auto& t : g_temps) {
    if (t[0] != '\0') ::unlink(t);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// The record file's first physical record, the 64-byte label, framed by its
// length in either byte order.
bool is_record_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char b[72];
  const ssize_t n = ::read(fd, b, sizeof b);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof b)) return false;
  auto le = [&](int at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
  };
  auto be = [&](int at) {
    return std::uint32_t{b[at + 3]} | std::uint32_t{b[at + 2]} << 8 |
           std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at]} << 24;
  };
  return (le(0) == 64 && le(68) == 64) || (be(0) == 64 && be(68) == 64);
}

std::uint32_t crc32(const unsigned char* p, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string whole_png(const std::string& s) {
  static const char kSig[] = "\x89PNG\r\n\x1a\n";
  if (s.size() < 8 || s.compare(0, 8, kSig, 8) != 0) return "no PNG signature";
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t at = 8;
  while (at + 12 <= s.size()) {
    const std::size_t len = std::size_t{u[at]} << 24 | std::size_t{u[at + 1]} << 16 |
                            std::size_t{u[at + 2]} << 8 | u[at + 3];
    if (len > s.size() - at - 12) return "a PNG chunk cut short";
    const std::uint32_t want = crc32(u + at + 4, len + 4);
    const unsigned char* c = u + at + 8 + len;
    const std::uint32_t got =
        std::uint32_t{c[0]} << 24 | std::uint32_t{c[1]} << 16 | std::uint32_t{c[2]} << 8 | c[3];
    if (want != got) return "a PNG chunk damaged";
    const bool end = s.compare(at + 4, 4, "IEND") == 0;
    at += 12 + len;
    if (end) return at == s.size() ? "" : "bytes after the PNG's end";
  }
  return "no PNG end";
}

// Whether `s` begins with `head` and ends with `tail` before any line ends
// and blanks.
bool framed(const std::string& s, std::string_view head, std::string_view tail) {
  std::size_t end = s.size();
  while (end > 0 && (s[end - 1] == '\n' || s[end - 1] == '\r' || s[end - 1] == ' ')) --end;
  return s.starts_with(head) && end >= tail.size() &&
         std::string_view(s).substr(end - tail.size(), tail.size()) == tail;
}

std::string whole_pdf(const std::string& s) {
  if (!framed(s, "%PDF-", "%%EOF")) return s.starts_with("%PDF-") ? "no PDF end" : "no PDF header";
  const auto sx = s.rfind("startxref");
  if (sx == std::string::npos) return "no PDF cross-reference";
  const unsigned long long off = std::strtoull(s.c_str() + sx + 9, nullptr, 10);
  if (off >= s.size() || (s.compare(off, 4, "xref") != 0 && (s[off] < '0' || s[off] > '9'))) {
    return "a PDF cross-reference in the wrong place";
  }
  return "";
}

std::string whole_svg(const std::string& s) {
  if (!framed(s, "<?xml", "</svg>")) return s.starts_with("<?xml") ? "no SVG end" : "no SVG header";
  return "";
}

std::string write_all(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? err() : "nothing written";
    at += static_cast<std::size_t>(n);
  }
  return "";
}

}  // namespace

std::string whole_picture(const std::string& bytes, Format format) {
  switch (format) {
    case Format::png:
      return whole_png(bytes);
    case Format::pdf:
      return whole_pdf(bytes);
    case Format::svg:
      return whole_svg(bytes);
  }
  return "";
}

std::string check_target(const std::string& name, const struct stat& input, Target& t) {
  t.name = name;
  t.path = name;
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link: the picture goes to the file it names, the link stays.
    char* real = ::realpath(name.c_str(), nullptr);
    if (real != nullptr) {
      t.path = real;
      std::free(real);
    } else if (errno == ENOENT) {
      char buf[4096];
      const ssize_t n = ::readlink(name.c_str(), buf, sizeof buf - 1);
      if (n > 0) {
        buf[n] = '\0';
        t.path = buf[0] == '/' ? std::string(buf) : dir_of(name) + "/" + buf;
      }
    } else {
      return name + ": " + err();
    }
  }
  t.existed = ::stat(t.path.c_str(), &st) == 0;
  const int stat_errno = errno;
  const bool regular = !t.existed || S_ISREG(st.st_mode);
  if (regular && ::access(dir_of(t.path).c_str(), W_OK | X_OK) != 0) {
    return name + ": cannot write in its directory: " + err();
  }
  if (!t.existed) {
    if (stat_errno != ENOENT) return name + ": " + std::strerror(stat_errno);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    t.mode = 0666 & ~mask;
    return "";
  }
  if (st.st_dev == input.st_dev && st.st_ino == input.st_ino) {
    return name + ": is the input file; the picture must go to another file";
  }
  if (S_ISDIR(st.st_mode)) return name + ": is a directory";
  t.mode = st.st_mode & 07777;
  t.direct = !S_ISREG(st.st_mode);
  if (!t.direct && is_record_file(t.path)) {
    return name + ": is a record file; recplot does not replace it (name the picture otherwise)";
  }
  return "";
}

std::string make_temp(Target& t) {
  std::string base;
  if (t.direct) {
    const char* tmp = std::getenv("TMPDIR");
    base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/recplot";
  } else {
    const std::string dir = dir_of(t.path);
    const auto slash = t.path.rfind('/');
    base = dir + "/." + (slash == std::string::npos ? t.path : t.path.substr(slash + 1));
  }
  std::string pattern = base + ".tmp-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return t.name + ": cannot create a file beside it: " + err();
  ::close(fd);
  t.temp = pattern;
  static bool handlers = false;
  if (!handlers) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_signal);
    handlers = true;
  }
  for (auto& slot : g_temps) {
    if (slot[0] == '\0' && t.temp.size() < sizeof slot) {
      std::memcpy(slot, t.temp.c_str(), t.temp.size() + 1);
      break;
    }
  }
  return "";
}

void discard(Target& t) {
  if (t.temp.empty()) return;
  ::unlink(t.temp.c_str());
  forget(t.temp);
  t.temp.clear();
}

void discard_all() {
  for (auto& t : g_temps) {
    if (t[0] != '\0') ::unlink(t);
    t[0] = '\0';
  }
}

std::string commit(Target& t, Format format) {
  std::string bytes;
  {
    std::ifstream in(t.temp, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (!in) {
      discard(t);
      return t.name + ": the picture could not be read back";
    }
    bytes = std::move(s).str();
  }
  if (const std::string why = whole_picture(bytes, format); !why.empty()) {
    discard(t);
    return t.name + ": the picture was not written whole (" + why +
           "; the file system may be full)";
  }
  std::string why;
  if (t.direct) {
    const int fd = ::open(t.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      why = err();
    } else {
      why = write_all(fd, bytes);
      if (::close(fd) != 0 && why.empty()) why = err();
    }
    discard(t);
    return why.empty() ? "" : t.name + ": cannot write: " + why;
  }
  const int fd = ::open(t.temp.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::fchmod(fd, t.mode) != 0 || ::fsync(fd) != 0) why = err();
  if (fd >= 0 && ::close(fd) != 0 && why.empty()) why = err();
  if (why.empty() && ::rename(t.temp.c_str(), t.path.c_str()) != 0) why = err();
  if (!why.empty()) {
    discard(t);
    return t.name + ": cannot write: " + why;
  }
  forget(t.temp);
  t.temp.clear();
  return "";
}

}  // namespace recplot
