// The record file through the library's reader and codec (records.h).
#include "records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "jobenv/cli.h"
#include "jobenv/host.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"
#include "packing/recpack.h"
#include "recformat/label.h"
#include "recio/reader.h"
#include "toolkit.h"

namespace wavpy {

namespace {

// The unit the package reads through (recgrid's tools open theirs on 1).
constexpr int kUnit = 1;

constexpr std::size_t kStepWord = 1;  // label word 2: the step

// The library's global state, one call at a time.
std::mutex g_library;

// The library ends a run where a program should stop; inside the
// interpreter that end becomes an exception, and the process goes on.
struct RunEnded {
  int status;
};
[[noreturn]] void end_in_exception(int status) { throw RunEnded{status}; }

// What the layer reports during a call (a damaged record, a run it ends),
// kept here rather than written to the interpreter's standard error
// stream: the exception carries it, and says it once.
std::string g_reports;
void keep_report(std::string_view text) { g_reports.append(text); }

// The lines of the layer's reports so far, each without its "UNITIO: ".
std::vector<std::string> report_lines() {
  std::vector<std::string> lines;
  std::string_view r(g_reports);
  while (!r.empty()) {
    std::string_view line = r.substr(0, r.find('\n'));
    r.remove_prefix(std::min(r.size(), line.size() + 1));
    if (line.starts_with("UNITIO: ")) line.remove_prefix(8);
    lines.emplace_back(line);
  }
  return lines;
}

// The last line of the layer's reports, without its "UNITIO: ".
std::string last_report() {
  std::vector<std::string> lines = report_lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines.empty() ? std::string() : lines.back();
}

// The layer's end of a call, as the cause in an exception: its last
// report, or the status where it said nothing.
std::string ended(const RunEnded& end) {
  const std::string report = last_report();
  return report.empty() ? "status " + std::to_string(end.status) : report;
}

// Under the lock, at the start of each call: once, ends as exceptions, the
// layer's reports kept for the exceptions and the reader's listing lines
// (its warnings, which the exceptions carry in other words) kept off the
// interpreter's standard output; then the reports of earlier calls let go.
void set_up() {
  static bool done = false;
  g_reports.clear();
  if (done) return;
  done = true;
  unitio::set_end_handler(end_in_exception);
  unitio::set_report_handler(keep_report);
  unitio::disable_fp_traps();
  (void)unitio::try_open(unitio::kStdout, "/dev/null", unitio::Form::text,
                         unitio::OpenStatus::must_exist, unitio::Position::append);
}

// Lets the unit go however the call ends.
struct UnitGuard {
  ~UnitGuard() {
    if (!unitio::is_connected(kUnit)) return;
    try {
      unitio::close_unit(kUnit);
    } catch (const RunEnded&) {
      // A reading unit has nothing to flush; the layer has closed it.
    }
  }
};

Identity identity_of(const struct stat& st) {
  return {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

[[noreturn]] void system_fault(const std::string& path, int error, const std::string& tail = "") {
  throw Fault(Fault::os, toolkit::shown(path) + ": " + std::strerror(error) + tail, error);
}

// The refusals of recgrid::open_input and check_scanned, as rec2nc words
// them; the layer's report of a first record that fails goes in place of
// "reported above", since nothing is printed above an exception.
[[noreturn]] void refuse(const std::string& why) {
  std::string text = toolkit::shown(why);
  const std::string_view error =
      unitio::is_connected(kUnit) ? unitio::last_error(kUnit) : std::string_view();
  const std::string above = "reported above";
  if (const std::size_t at = text.find(above); at != std::string::npos && !error.empty()) {
    text.replace(at, above.size(), error);
  }
  throw Fault(Fault::value, text);
}

// The distinct labels of a file but for their steps, each kept once: an
// open-addressing hash of indices into the table, twice as many slots as
// labels at least.
class LabelTable {
 public:
  explicit LabelTable(std::vector<recgrid::Label>& table) : table_(table) { slots_.assign(64, -1); }

  std::int32_t index(const recgrid::Label& with_step) {
    recgrid::Label l = with_step;
    l[kStepWord] = 0;
    // The records of a file come round in the same order set after set:
    // the label of the one before, or the one that followed it last time.
    if (last_ >= 0) {
      if (same(table_[static_cast<std::size_t>(last_)], l)) return last_;
      const std::int32_t guess = after_[static_cast<std::size_t>(last_)];
      if (guess >= 0 && same(table_[static_cast<std::size_t>(guess)], l)) return step_to(guess);
    }
    std::size_t at = hash(l) & (slots_.size() - 1);
    while (slots_[at] >= 0) {
      if (same(table_[static_cast<std::size_t>(slots_[at])], l)) return step_to(slots_[at]);
      at = (at + 1) & (slots_.size() - 1);
    }
    if (table_.size() >= static_cast<std::size_t>(INT32_MAX)) {
      throw Fault(Fault::value, "more distinct labels than the package can keep");
    }
    const auto made = static_cast<std::int32_t>(table_.size());
    slots_[at] = made;
    table_.push_back(l);
    after_.push_back(-1);
    if (2 * table_.size() > slots_.size()) grow();
    return step_to(made);
  }

 private:
  // Eight words compared in line (not through memcmp: this runs for every record).
  static bool same(const recgrid::Label& a, const recgrid::Label& b) {
    std::uint64_t d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<std::uint64_t>(a[i] ^ b[i]);
    return d == 0;
  }
  static std::size_t hash(const recgrid::Label& l) {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (const std::int64_t w : l) h = (h ^ static_cast<std::uint64_t>(w)) * 0xff51afd7ed558ccdULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  void grow() {
    slots_.assign(2 * slots_.size(), -1);
    for (std::size_t k = 0; k < table_.size(); ++k) {
      std::size_t at = hash(table_[k]) & (slots_.size() - 1);
      while (slots_[at] >= 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = static_cast<std::int32_t>(k);
    }
  }

  std::int32_t step_to(std::int32_t c) {
    if (last_ >= 0) after_[static_cast<std::size_t>(last_)] = c;
    return last_ = c;
  }

  std::vector<recgrid::Label>& table_;
  std::vector<std::int32_t> slots_;
  std::vector<std::int32_t> after_;  // of each label, the one that followed it last
  std::int32_t last_ = -1;
};

}  // namespace

recgrid::Label RecordTable::label(std::size_t pos) const {
  const std::size_t row = label_of != nullptr ? static_cast<std::size_t>(label_of[pos]) : pos;
  if (label_of != nullptr && (label_of[pos] < 0 || row >= rows)) {
    throw Fault(Fault::value, "read: a label outside the table of labels");
  }
  recgrid::Label l;
  std::copy_n(labels + 8 * row, l.size(), l.begin());
  if (steps != nullptr) l[kStepWord] = steps[pos];
  return l;
}

recgrid::Label Scanned::label(std::size_t r) const {
  recgrid::Label l = label_table[static_cast<std::size_t>(label_of[r])];
  l[kStepWord] = steps[r];
  return l;
}

Scanned scan_file(const std::string& path, char forced) {
  Scanned s;
  s.path = path;
  {
    // Looked at before the library is: the system's causes as they are.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) system_fault(path, errno);
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) system_fault(path, error);
    s.identity = identity_of(st);
  }
  std::lock_guard<std::mutex> lock(g_library);
  set_up();
  if (const char* env = std::getenv("GFORTRAN_CONVERT_UNIT");
      forced == 0 && env != nullptr && env[0] != '\0' && !unitio::set_convert_setting(env)) {
    throw Fault(Fault::value, "GFORTRAN_CONVERT_UNIT=" + toolkit::shown(env) +
                                  ": not a byte-order setting (native, swap, big_endian, "
                                  "little_endian, or unit lists such as big_endian:1,2)");
  }
  UnitGuard guard;
  if (forced != 0) {
    // The tools refuse an order that the first length field does not fit
    // where the other does (and end there): looked at first.
    if (const int e = unitio::try_open(kUnit, path, unitio::Form::binary,
                                       unitio::OpenStatus::must_exist, unitio::Position::start);
        e != 0) {
      system_fault(path, e);
    }
    const unitio::FileOrder found = unitio::detect_unit_order(kUnit, nullptr);
    unitio::close_unit(kUnit);
    const bool big = forced == 'b';
    if (found != unitio::FileOrder::unknown && (found == unitio::FileOrder::big) != big) {
      const std::string given = big ? "'big'" : "'little'", other = big ? "'little'" : "'big'";
      throw Fault(Fault::value,
                  toolkit::shown(path) + ": its first length field fits " +
                      (big ? "little-endian, not big-endian" : "big-endian, not little-endian") +
                      " as byteorder=" + given + " says: drop it (or give byteorder=" + other +
                      ")");
    }
  }
  try {
    recgrid::Input input = recgrid::open_input(path, "", forced, "", refuse, false);
    bool all_taken = false;
    // Room for as many records as the file holds if they are all as long
    // as its first (reserved, not touched), so that the arrays seldom grow
    // and copy; at most kMostReserved of them: a first record far shorter
    // than the rest (nc2four's grid record before its "FOUR" records) in a
    // file of hundreds of gigabytes would otherwise ask for more address
    // space than the machine can give, and beyond that the arrays grow.
    constexpr std::int64_t kMostReserved = std::int64_t{1} << 20;
    const std::int64_t file_bytes = 8 * input.file_words;
    LabelTable table(s.label_table);
    recgrid::scan_taking(
        kUnit, input.file_words, input.scan, {}, all_taken, [&](const recgrid::Located& at) {
          if (at.index == 1 && at.offset > 0) {
            const auto n =
                static_cast<std::size_t>(std::min(file_bytes / at.offset + 1, kMostReserved));
            s.offsets.reserve(n);
            s.steps.reserve(n);
            s.label_of.reserve(n);
            s.places.reserve(n);
          }
          s.offsets.push_back(at.offset);
          s.steps.push_back((*at.label)[kStepWord]);
          s.label_of.push_back(table.index(*at.label));
          s.places.push_back(at.place);
        });
    recgrid::check_scanned(input, path, refuse);
    s.reports = report_lines();
    s.big = unitio::is_swapped(kUnit) == host::kLittleEndian;
    s.order = input.order;
    s.scan = std::move(input.scan);
  } catch (const RunEnded& end) {
    // The layer could not go on: its report is the cause.
    throw Fault(Fault::value,
                toolkit::shown(path) + ": cannot be read as a record file (" + ended(end) + ")");
  }
  return s;
}

namespace {

// A block holds the records that follow each other in the file up to this
// many bytes (a record larger than that is a block of its own), and passes
// over gaps between them of up to kBlockGap bytes rather than reading
// again.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 18;
constexpr std::int64_t kBlockGap = std::int64_t{1} << 13;

// The frame of a record in one piece each of the 64-bit word model: the
// label record's length fields and 8 words, then the data record's fields.
constexpr std::int64_t kLabelFrame = 4 + 8 * static_cast<std::int64_t>(recformat::kLabelWords) + 4;
constexpr std::int64_t kDataAt = kLabelFrame + 4;  // the first data byte

bool plain_model() { return machtyp.machine == 1 && machtyp.intsize == 1; }

// The data words and the value count of a record whose scanned label is
// `label`; words -1 where the label gives no plain count (the library's
// reader takes such a one).
RecordReader::Planned plan_of(const std::int64_t* label) {
  std::int64_t len = 0, nwds = 0, npack = 0;
  try {
    lblchk(len, nwds, npack, std::span<const std::int64_t>(label, recformat::kLabelWords));
  } catch (const RunEnded&) {
    return {-1, 0, 0};
  }
  const std::int64_t words = len - static_cast<std::int64_t>(recformat::kLabelWords);
  if (!plain_model() || words < 0 || words > (std::int64_t{1} << 40)) return {-1, 0, 0};
  return {words, nwds, npack};
}

std::int64_t frame_bytes(std::int64_t words) { return kDataAt + 8 * words + 4; }

std::uint32_t marker_at(const unsigned char* p, bool swap) {
  std::uint32_t m;
  std::memcpy(&m, p, sizeof m);
  return swap ? host::bswap32(m) : m;
}

std::int64_t word_at(const unsigned char* p, bool swap) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return static_cast<std::int64_t>(swap ? host::bswap64(w) : w);
}

}  // namespace

namespace {

// A Fault (os) for a file that is not the one scanned.
[[noreturn]] void changed(const std::string& path, const Identity& now, const Identity& then) {
  throw Fault(
      Fault::os,
      toolkit::shown(path) + ": the file changed after it was opened as a dataset (" +
          (now.ino != then.ino || now.dev != then.dev ? std::string("another file is there now")
           : now.size != then.size
               ? std::to_string(now.size) + " bytes where it had " + std::to_string(then.size)
               : std::string("written again")) +
          "): open it again");
}

}  // namespace

RecordReader::RecordReader(const std::string& path, bool big, const Identity& identity,
                           RecordTable table, std::span<const std::int64_t> order)
    : path_(path), big_(big), identity_(identity), table_(table), order_(order), lock_(g_library) {
  set_up();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    system_fault(path, errno, " (the file was opened as a dataset; it has gone since)");
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    ::close(fd_);
    system_fault(path, error);
  }
  const Identity now = identity_of(st);
  file_size_ = now.size;
  if (!(now == identity)) {
    ::close(fd_);
    changed(path, now, identity);
  }
}

RecordReader::~RecordReader() {
  ::close(fd_);
  if (unit_open_) UnitGuard{};  // lets the unit go
}

void RecordReader::fail(const std::string& why) const {
  const auto pos = static_cast<std::size_t>(order_[k_]);
  const recgrid::Label label = table_.label(pos);
  throw Fault(Fault::os, toolkit::shown(path_) + ": " +
                             toolkit::record_name(table_.number(pos), label) + " at byte offset " +
                             std::to_string(table_.offsets[pos]) + ": " + why);
}

bool RecordReader::next() {
  while (next_ < order_.size() && order_[next_] < 0) ++next_;
  if (next_ == order_.size()) return false;
  k_ = next_++;
  const auto pos = static_cast<std::size_t>(order_[k_]);
  if (pos >= table_.size) throw Fault(Fault::value, "read: a record outside the file's records");
  if (k_ >= block_end_ && !read_block()) {
    // Not a record a block holds: the block is none until the next step.
    block_k_ = block_end_ = k_ + 1;
  }
  if (k_ >= block_k_ && k_ < block_end_ && take_from_block(pos)) return true;
  take_from_unit(pos);
  return true;
}

// Reads the records of the steps from k_ on that follow each other in the
// file, as far as one block goes: false when k_'s record is not one that a
// block can hold.
bool RecordReader::read_block() {
  const auto first = static_cast<std::size_t>(order_[k_]);
  const Planned plan = plan_of(table_.label(first).data());
  const std::int64_t start = table_.offsets[first];
  // A record that the file cannot hold (a label that says more than its
  // data record has) is not made room for.
  if (plan.words < 0 || frame_bytes(plan.words) > file_size_ - start) return false;
  planned_.assign(1, plan);
  std::int64_t end = start + frame_bytes(plan.words);
  std::size_t k = k_ + 1;
  for (; k < order_.size(); ++k) {
    if (order_[k] < 0) {
      planned_.push_back({-1, 0, 0});
      continue;
    }
    const auto pos = static_cast<std::size_t>(order_[k]);
    if (pos >= table_.size) break;
    const std::int64_t at = table_.offsets[pos];
    if (at < end || at - end > kBlockGap) break;
    const Planned p = plan_of(table_.label(pos).data());
    if (p.words < 0 || at + frame_bytes(p.words) - start > kBlockBytes) break;
    planned_.push_back(p);
    end = at + frame_bytes(p.words);
  }
  // The first record's data section lands on a word: the others of a
  // plain file follow it by whole words.
  shift_ = static_cast<std::size_t>((8 - kDataAt % 8) % 8);
  const auto bytes = static_cast<std::size_t>(end - start);
  if (block_.size() * 8 < shift_ + bytes) block_.resize((shift_ + bytes + 7) / 8);
  unsigned char* into = reinterpret_cast<unsigned char*>(block_.data()) + shift_;
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::pread(fd_, into + got, bytes - got, start + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // an error or the end: the library's reader says which
    got += static_cast<std::size_t>(n);
  }
  block_k_ = k_;
  block_end_ = k;
  block_at_ = start;
  block_bytes_ = static_cast<std::int64_t>(got);
  return true;
}

// The record of table position `pos` from the block, its frame and label
// checked as the library's reader checks them: false, with nothing
// changed, where they are not what a record of one piece each and of the
// scanned label holds.
bool RecordReader::take_from_block(std::size_t pos) {
  const recgrid::Label scanned = table_.label(pos);
  const std::int64_t* label = scanned.data();
  const Planned plan = planned_[k_ - block_k_];
  const std::int64_t words = plan.words;
  const std::int64_t at = table_.offsets[pos] - block_at_;
  if (words < 0 || at < 0 || at + frame_bytes(words) > block_bytes_) return false;
  unsigned char* p = reinterpret_cast<unsigned char*>(block_.data()) + shift_ + at;
  // The file's order is the host's unless the unit reverses it.
  const bool swap = big_ == host::kLittleEndian;
  constexpr std::uint32_t kLabelBytes = 8 * recformat::kLabelWords;
  const auto data_bytes = static_cast<std::uint32_t>(8 * words);
  if (8 * words > unitio::kMaxPiece || marker_at(p, swap) != kLabelBytes ||
      marker_at(p + kLabelFrame - 4, swap) != kLabelBytes ||
      marker_at(p + kLabelFrame, swap) != data_bytes ||
      marker_at(p + kDataAt + 8 * words, swap) != data_bytes) {
    return false;
  }
  // The label in host form, as the library's reader makes it.
  std::array<std::int64_t, recformat::kLabelWords> host_label;
  for (std::size_t i = 0; i < recformat::kLabelWords; ++i) {
    host_label[i] = word_at(p + 4 + 8 * i, swap);
  }
  label_intake(host_label, host_label);
  if (!std::equal(host_label.begin(), host_label.end(), label)) return false;
  // The label goes just before the data section, over its own record's
  // bytes, so that the record is one buffer for the codec; its words in the
  // host's byte order, then in host form as the reader leaves them.
  const auto n = static_cast<std::size_t>(words);
  unsigned char* data = p + kDataAt;
  std::int64_t* record = nullptr;
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(std::int64_t) == 0) {
    record = reinterpret_cast<std::int64_t*>(data) - recformat::kLabelWords;
  } else {
    if (apart_.size() < n + recformat::kLabelWords) apart_.resize(n + recformat::kLabelWords);
    std::memcpy(apart_.data() + recformat::kLabelWords, data, 8 * n);
    record = apart_.data();
  }
  std::copy(host_label.begin(), host_label.end(), record);
  if (swap) {
    for (std::size_t i = 0; i < n; ++i) {
      std::int64_t& w = record[recformat::kLabelWords + i];
      w = host::bswap64(w);
    }
  }
  ibuf_ = std::span<std::int64_t>(record, n + recformat::kLabelWords);
  data_intake(ibuf_, plan.npack, words);
  nwds_ = plan.nwds;
  return true;
}

// The record of table position `pos` through the library's reader, as the
// tools read it.
void RecordReader::take_from_unit(std::size_t pos) {
  const recgrid::Label scanned = table_.label(pos);
  const std::int64_t* label = scanned.data();
  const std::int64_t offset = table_.offsets[pos];
  try {
    if (!unit_open_) {
      if (const int e = unitio::try_open(kUnit, path_, unitio::Form::binary,
                                         unitio::OpenStatus::must_exist, unitio::Position::start);
          e != 0) {
        system_fault(path_, e);
      }
      unit_open_ = true;
      // The unit opens the file by its name, maybe long after the block
      // reads' descriptor was checked: the file it opened must still be
      // the one scanned (not one renamed into its place since).
      struct stat st {};
      if (::stat(path_.c_str(), &st) != 0) {
        system_fault(path_, errno, " (the file was opened as a dataset; it has gone since)");
      }
      if (const Identity now = identity_of(st); !(now == identity_)) changed(path_, now, identity_);
      unitio::set_unit_order(kUnit, big_);
    }
    if (unitio::tell_unit(kUnit) != offset) {
      unitio::seek_unit(kUnit, offset, 2 * table_.number(pos));
    }
    if (apart_.size() < 16) apart_.resize(16);
    std::int64_t k = 0, len = 0;
    fbuffin(-kUnit, apart_, -8, k, len);
    if (k != -2) fail(std::string(unitio::last_error(kUnit)));
    if (!std::equal(label, label + recformat::kLabelWords, apart_.begin())) {
      fail("the label there is no longer the one the file was opened with: open it again");
    }
    std::int64_t nwds = 0, npack = 0;
    lblchk(len, nwds, npack, apart_);
    // No room made for more words than the file holds.
    if (len > 8 + (file_size_ - offset) / 8) {
      fail("its label says " + std::to_string(nwds) + " values, more than the file holds");
    }
    if (len > 0 && apart_.size() < static_cast<std::size_t>(len) + 8) {
      apart_.resize(static_cast<std::size_t>(len) + 8);
    }
    fbuffin(-kUnit, apart_, static_cast<std::int64_t>(apart_.size()), k, len);
    if (k >= 0) {
      const std::string_view error = unitio::last_error(kUnit);
      fail(error.empty() ? std::string("its data record could not be read") : std::string(error));
    }
    ibuf_ = apart_;
    nwds_ = nwds;
  } catch (const RunEnded& end) {
    fail("the library refused it (" + ended(end) + ")");
  }
}

void RecordReader::unpack(std::span<double> out) {
  try {
    wavpy::unpack(ibuf_, nwds_, out);
  } catch (const RunEnded& end) {
    fail("the library refused it (" + ended(end) + ")");
  }
}

void read_records(const std::string& path, bool big, const Identity& identity,
                  std::span<const Wanted> which, const Take& take) {
  if (which.empty()) return;
  const std::size_t n = which.size();
  std::vector<std::int64_t> numbers(n), offsets(n), labels(8 * n), order(n);
  for (std::size_t k = 0; k < n; ++k) {
    numbers[k] = which[k].index;
    offsets[k] = which[k].at->offset;
    std::copy(which[k].at->label.begin(), which[k].at->label.end(), labels.data() + 8 * k);
    order[k] = static_cast<std::int64_t>(k);
  }
  RecordReader reader(path, big, identity, {numbers.data(), offsets.data(), labels.data(), n, n},
                      order);
  while (reader.next()) {
    try {
      take(reader.k(), reader.ibuf(), reader.nwds());
    } catch (const RunEnded& end) {
      reader.fail("the library refused it (" + ended(end) + ")");
    }
  }
}

void unpack(std::span<std::int64_t> ibuf, std::int64_t nwds, std::span<double> out) {
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(nwds, 0));
  if (out.size() < n) {
    throw Fault(Fault::value, "a record of " + std::to_string(n) +
                                  " values where its variable has " + std::to_string(out.size()));
  }
  recup2(out.first(n), ibuf);
}

}  // namespace wavpy
