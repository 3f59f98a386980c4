// The floor of a wavamp run: what reading its input and writing an output
// of the size of wavamp's costs, with nothing computed. It reads IN front to
// back and writes OUTBYTES bytes to OUT in the sizes and with the calls of
// the unit I/O layer (jobenv/connect.cpp, transport.cpp): OUT opened read-write, created
// with mode 0666 if missing, never with O_TRUNC; cut to nothing before the
// first write (the endfile at the start of wavamp()); blocks of the unit
// buffer's 256 KiB written with pwrite at the unit's offset, spread over the
// read as wavamp's output is (so much output per byte of input); closed
// without a cut at the end. Reads are pread of READBYTES (the unit buffer's
// 256 KiB by default; a file of large records is read one record and 4 KiB
// ahead per preadv, 100 KiB for a T63 field at density 1).
//
//   wavamp_floor IN OUT OUTBYTES [MODE] [READBYTES]
//
// MODE is how the old output is replaced, for measuring the ways of doing
// it (bench/wavamp_vs_copy.sh, docs/performance.md):
//   cut        wavamp's way: ftruncate to 0 before the first write.
//   inplace    written over the old output, cut to its length at the end.
//              Not safe: killed before the end, the file holds this run's
//              records followed by the earlier run's.
//   zero       FALLOC_FL_ZERO_RANGE over the old output (its blocks stay,
//              reading as zeros), written over, cut at the end. Zeros are
//              frames of empty records: a killed run leaves records that
//              are not its own.
//   punch      the same with FALLOC_FL_PUNCH_HOLE (the blocks freed).
//   poison     written over in place, each block first overwritten with a
//              word no frame can start with one block ahead of the data,
//              cut at the end: every byte written twice.
//   prealloc   cut, then the whole output's blocks reserved beyond the end
//              (fallocate with FALLOC_FL_KEEP_SIZE: the size still grows
//              with the writes only).
//   ahead      cut, then blocks reserved 8 MiB at a time ahead of the writes
//              (FALLOC_FL_KEEP_SIZE), the reserve past the end cut at the
//              close: what wavamp could do without knowing its size.
// Plain POSIX and Linux calls only; no part of the project's library, so that
// it stays the floor whatever the library does.
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 18;    // the unit buffer
constexpr std::int64_t kAhead = std::int64_t{8} << 20;  // "ahead" reserve step

alignas(64) unsigned char g_read[std::size_t{1} << 22];
alignas(64) unsigned char g_write[kBlock];
alignas(64) unsigned char g_poison[kBlock];

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "wavamp_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

enum class Mode { cut, inplace, zero, punch, poison, prealloc, ahead };

bool parse_mode(const char* s, Mode& m) {
  static const struct {
    const char* name;
    Mode mode;
  } kModes[] = {{"cut", Mode::cut},     {"inplace", Mode::inplace}, {"zero", Mode::zero},
                {"punch", Mode::punch}, {"poison", Mode::poison},   {"prealloc", Mode::prealloc},
                {"ahead", Mode::ahead}};
  for (const auto& k : kModes) {
    if (std::strcmp(s, k.name) == 0) {
      m = k.mode;
      return true;
    }
  }
  return false;
}

void write_all(int fd, const unsigned char* p, std::size_t n, std::int64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) die("write");
    p += w;
    at += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::cut;
  if (argc < 4 || argc > 6 || (argc >= 5 && !parse_mode(argv[4], mode))) {
    std::fprintf(stderr,
                 "usage: wavamp_floor IN OUT OUTBYTES "
                 "[cut|inplace|zero|punch|poison|prealloc|ahead] [READBYTES]\n");
    return 2;
  }
  const std::int64_t total = std::strtoll(argv[3], nullptr, 10);
  std::size_t rsize = kBlock;
  if (argc == 6) rsize = static_cast<std::size_t>(std::strtoull(argv[5], nullptr, 10));
  if (total < 0 || rsize == 0 || rsize > sizeof g_read) {
    std::fprintf(stderr, "wavamp_floor: OUTBYTES or READBYTES out of range\n");
    return 2;
  }

  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) die(argv[1]);
  struct stat st;
  if (::fstat(in, &st) != 0) die(argv[1]);
  const std::int64_t in_size = st.st_size;

  const int out = ::open(argv[2], O_RDWR | O_CLOEXEC | O_CREAT, 0666);
  if (out < 0) die(argv[2]);
  if (::fstat(out, &st) != 0) die(argv[2]);
  const std::int64_t old_size = st.st_size;

  // The word 0x7f7f7f7f reads the same in both byte orders and as a length
  // runs past any block: no frame starts in a poisoned block.
  std::memset(g_poison, 0x7f, sizeof g_poison);
  std::memset(g_write, 0x5a, sizeof g_write);

  switch (mode) {
    case Mode::cut:
    case Mode::prealloc:
    case Mode::ahead:
      if (::ftruncate(out, 0) != 0) die("ftruncate");
      if (mode == Mode::prealloc && total > 0 &&
          ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, total) != 0)
        die("fallocate");
      break;
    case Mode::zero:
      if (old_size > 0 && ::fallocate(out, FALLOC_FL_ZERO_RANGE, 0, old_size) != 0)
        die("fallocate zero range");
      break;
    case Mode::punch:
      if (old_size > 0 &&
          ::fallocate(out, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, old_size) != 0)
        die("fallocate punch hole");
      break;
    case Mode::poison:
      if (old_size > 0) write_all(out, g_poison, kBlock, 0);
      break;
    case Mode::inplace:
      break;
  }

  std::int64_t read_at = 0, written = 0, reserved = 0;
  while (true) {
    const ssize_t r = ::pread(in, g_read, rsize, read_at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) die("read");
    read_at += r;
    // As much output as wavamp has made by this point of its input.
    const std::int64_t due =
        r == 0 || in_size == 0 ? total
                               : static_cast<std::int64_t>(
                                     static_cast<double>(total) *
                                     (static_cast<double>(read_at) / static_cast<double>(in_size)));
    while (written + static_cast<std::int64_t>(kBlock) <= due || (r == 0 && written < total)) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::int64_t>(kBlock, total - written));
      if (mode == Mode::poison && written + static_cast<std::int64_t>(kBlock) < old_size)
        write_all(out, g_poison, kBlock, written + static_cast<std::int64_t>(kBlock));
      if (mode == Mode::ahead && written + static_cast<std::int64_t>(n) > reserved) {
        if (::fallocate(out, FALLOC_FL_KEEP_SIZE, reserved, kAhead) != 0) die("fallocate");
        reserved += kAhead;
      }
      write_all(out, g_write, n, written);
      written += static_cast<std::int64_t>(n);
    }
    if (r == 0) break;
  }

  const bool cut_at_end = mode == Mode::inplace || mode == Mode::zero || mode == Mode::punch ||
                          mode == Mode::poison || mode == Mode::ahead;
  if (cut_at_end && ::ftruncate(out, total) != 0) die("ftruncate");
  if (::close(out) != 0) die("close");
  ::close(in);
  return 0;
}
