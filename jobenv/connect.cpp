// Connections: open, rewind, end of file, close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "convert.h"
#include "transport.h"
#include "unit_table.h"

namespace unitio {
using namespace detail;

namespace {

void trim(std::string_view& s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
}

}  // namespace

namespace detail {

bool close_one(int unit) {
  Unit& u = g_unit[unit];
  if (!u.connected) return true;
  bool ok = settle(unit);
  if (u.fd >= 0) free_reserve(u);
  if (!u.std_stream && u.fd >= 0 && ::close(u.fd) != 0 && errno != EINTR) {
    report_write_failure(unit, errno, u.block_rec, position(u));
    g_write_failed = true;
    ok = false;
  }
  ok = ok && !u.write_failed;
  u = Unit{};
  return ok;
}

bool cut_unwritten_outputs() {
  bool ok = true;
  for (int i = 1; i <= kMaxUnit; ++i) {
    Unit& u = g_unit[i];
    if (!u.connected || !u.cut_pending) continue;
    u.cut_pending = false;
    // A file opened to append is never cut: other runs' lines may follow.
    if (!u.regular || u.fd < 0 || u.append) continue;
    struct stat st;
    if (::fstat(u.fd, &st) == 0 && st.st_size <= u.cut_at) continue;
    const int e = cut_file(u, u.cut_at);
    if (e != 0) {
      Line l;
      describe(l, i, false, 0, 0);
      l.text("cannot end the file: ").text(std::strerror(e));
      report_line(l);
      g_write_failed = true;
      ok = false;
    }
  }
  return ok;
}

bool close_all() {
  set_up_once();
  bool ok = true;
  for (int i = 1; i <= kMaxUnit; ++i) ok = close_one(i) && ok;
  return ok && !g_write_failed;
}

}  // namespace detail

namespace {

int open_connection(int unit, std::string_view name, Form form, OpenStatus status,
                    Position position) {
  trim(name);
  if (name.empty()) return ENOENT;
  if (name.size() > kMaxName) return ENAMETOOLONG;
  if (g_unit[unit].connected) close_one(unit);

  char path[kMaxName + 1];
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';
  Unit& u = g_unit[unit];
  struct stat st;
  const bool existed = ::stat(path, &st) == 0;
  if (existed && S_ISFIFO(st.st_mode)) {
    // A pipe is opened at its first read or write, for that direction only:
    // opened for both, it would never show the end of its data.
    u = Unit{};
    u.connected = true;
    u.form = form;
    u.swap = form == Form::binary && convert::swaps(unit);
    u.name_len = name.size();
    std::memcpy(u.name, name.data(), name.size());
    return 0;
  }
  const int create = status != OpenStatus::must_exist ? O_CREAT : 0;
  const int link = status == OpenStatus::no_link ? O_NOFOLLOW : 0;
  // Appending with O_APPEND: runs that append to one file side by side
  // (a shared listing) each put their bytes at the end as it is then.
  const int append = position == Position::append ? O_APPEND : 0;
  int fd = ::open(path, O_RDWR | O_CLOEXEC | create | link | append, 0666);
  int write_errno = 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // An existing file we may only read (an input of mode 0444) is opened
    // for reading; a write to it then fails with this error.
    write_errno = errno;
    if (::stat(path, &st) != 0) return write_errno;
    fd = ::open(path, O_RDONLY | O_CLOEXEC | link);
    if (fd < 0) return write_errno;
  }
  if (fd < 0) return errno;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  u = Unit{};
  u.connected = true;
  u.fd = fd;
  u.write_errno = write_errno;
  u.form = form;
  u.created = !existed;
  u.regular = S_ISREG(st.st_mode);
  u.seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
  u.swap = form == Form::binary && convert::swaps(unit);
  u.append = append != 0;
  u.base = position == Position::append && u.regular ? st.st_size : 0;
  u.name_len = name.size();
  std::memcpy(u.name, name.data(), name.size());
  return 0;
}

}  // namespace

int try_open(int unit, std::string_view name, Form form, OpenStatus status, Position position) {
  set_up_once();
  if (unit < 1 || unit > kMaxUnit) return EINVAL;
  const int e = open_connection(unit, name, form, status, position);
  Unit& u = g_unit[unit];
  if (e != 0 && !u.connected) {
    // Kept for the report of a later use of the unit (the binding does not
    // look at the status of the listing's open).
    trim(name);
    u = Unit{};
    u.open_errno = e;
    u.name_len = std::min(name.size(), kMaxName);
    std::memcpy(u.name, name.data(), u.name_len);
  }
  return e;
}

void open_unit(int unit, std::string_view name, Form form, OpenStatus status, Position position) {
  const int e = try_open(unit, name, form, status, position);
  if (e == 0) return;
  Line l;
  trim(name);
  l.text("cannot open unit ").num(unit).text(" on file \"").file_name(name).text("\": ");
  if (e == ELOOP && status == OpenStatus::no_link) {
    l.text("it is a symbolic link, and this file is written only as a file of its own");
    l.text(" (remove the link)");
  } else {
    l.text(std::strerror(e));
  }
  fail_layer(l.view());
}

void rewind_unit(int unit) {
  Unit& u = connected_unit(unit, "a rewind");
  // A stream (pipe, terminal, standard stream) at its very start stays as it
  // is, keeping what was read ahead; past it, it goes back only where the
  // system can seek it.
  if (!u.seekable && position(u) == 0) {
    u.recno = 0;
    return;
  }
  settle(unit);
  if (u.write_failed) fail_unit(unit, "the run's writes to this file failed");
  if (!u.seekable && ::lseek(u.fd, 0, SEEK_SET) != 0) {
    fail_unit(unit, "cannot rewind: the file is a pipe or a terminal, which cannot go back");
  }
  u.base = 0;
  u.recno = 0;
}

std::int64_t tell_unit(int unit) { return position(connected_unit(unit, "a position")); }

void seek_unit(int unit, std::int64_t offset, std::int64_t records) {
  Unit& u = connected_unit(unit, "a seek");
  settle(unit);
  if (u.write_failed) fail_unit(unit, "the run's writes to this file failed");
  if (!u.seekable || offset < 0) {
    fail_unit(unit, "cannot seek: the file is a pipe or a terminal, which cannot go back");
  }
  u.base = offset;
  u.recno = records;
  // The records wanted lie anywhere: read ahead only a little, as for
  // large records, until a run of small ones in a row says otherwise.
  u.large_records = true;
  u.small_run = 0;
}

void start_output(int unit) {
  rewind_unit(unit);
  Unit& u = g_unit[unit];
  u.cut_pending = true;
  u.cut_at = u.base;
}

void endfile_unit(int unit) {
  Unit& u = connected_unit(unit, "an end of file");
  settle(unit);
  if (u.write_failed) fail_unit(unit, "the run's writes to this file failed");
  const int e = u.regular ? cut_file(u, u.base) : 0;
  if (e != 0) {
    Line l;
    l.text("cannot end the file: ").text(std::strerror(e));
    fail_unit(unit, l.view());
  }
}

void close_unit(int unit) {
  connected_unit(unit, "a close");
  if (!close_one(unit)) fail_layer("a write failed (reported above)");
}

}  // namespace unitio
