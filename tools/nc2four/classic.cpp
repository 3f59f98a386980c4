// The classic header read for the sizes it gives: magic, record count, then
// the lists of dimensions, global attributes and variables, every number
// big-endian; CDF-5 widens the counts, lengths and dimension ids to 8
// bytes, CDF-2 and CDF-5 the data offsets.
#include "classic.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace nc2four {

namespace {

constexpr std::uint64_t kDimensionTag = 0x0A, kVariableTag = 0x0B, kAttributeTag = 0x0C;

// The bytes of one value of each external type (1 byte ... 11 uint64), 0 for none.
constexpr std::array<std::uint64_t, 12> kTypeBytes = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};

// The header, read forward through pread in blocks, so that a header of
// any length costs a few reads and nothing is read past the file's end.
class Header {
 public:
  Header(int fd, std::int64_t size) : fd_(fd), size_(static_cast<std::uint64_t>(size)) {}

  const std::string& why() const { return why_; }
  bool ok() const { return why_.empty(); }
  void fail(std::string why) {
    if (ok()) why_ = std::move(why);
  }

  // A big-endian number of `bytes` (1 to 8) bytes; 0 once the read failed.
  std::uint64_t number(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes && ok(); ++i) v = v << 8 | byte();
    return ok() ? v : 0;
  }
  // `n` bytes passed over (names, attribute values).
  void skip(std::uint64_t n) {
    if (!ok()) return;
    if (n > size_ - at_) {
      fail("its header runs past the end of the file");
      return;
    }
    at_ += n;
  }
  std::string text(std::uint64_t n) {
    std::string s;
    if (n > size_ - at_) {
      fail("its header runs past the end of the file");
      return s;
    }
    for (std::uint64_t i = 0; i < n && ok(); ++i) s += static_cast<char>(byte());
    return s;
  }

 private:
  unsigned char byte() {
    if (at_ < start_ || at_ >= start_ + block_.size()) {
      if (at_ >= size_) {
        fail("its header runs past the end of the file");
        return 0;
      }
      start_ = at_;
      block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ - at_)));
      const ssize_t got = ::pread(fd_, block_.data(), block_.size(), static_cast<off_t>(at_));
      if (got <= 0) {
        fail(got < 0 ? std::string("its header cannot be read: ") + std::strerror(errno)
                     : "its header runs past the end of the file");
        block_.clear();
        return 0;
      }
      block_.resize(static_cast<std::size_t>(got));
    }
    return block_[static_cast<std::size_t>(at_++ - start_)];
  }

  static constexpr std::uint64_t kBlock = 65536;
  int fd_;
  std::uint64_t size_, at_ = 0, start_ = 0;
  std::vector<unsigned char> block_;
  std::string why_;
};

// n rounded up to 4 bytes (as far as 64 bits go: a count from a damaged
// header then runs past the end of the file).
std::uint64_t padded(std::uint64_t n) { return n > ~std::uint64_t{0} - 3 ? n : (n + 3) / 4 * 4; }

struct Variable {
  std::string name;
  bool record = false;
  std::uint64_t bytes = 0;  // of its data (a record's, for a record variable)
  std::uint64_t begin = 0;
};

}  // namespace

std::string classic_size(int fd, std::int64_t size, ClassicSize& out) {
  out = ClassicSize{};
  Header h(fd, size);
  const std::string magic = h.text(3);
  const std::uint64_t version = h.number(1);
  if (!h.ok()) return h.why();
  if (magic != "CDF" || (version != 1 && version != 2 && version != 5)) {
    return "its header is not that of a classic netCDF file";
  }
  const int count = version == 5 ? 8 : 4;   // counts, lengths, dimension ids
  const int offset = version == 1 ? 4 : 8;  // where a variable's data begin
  const std::uint64_t all_ones = count == 8 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
  const std::uint64_t numrecs = h.number(count);
  const bool streaming = numrecs == all_ones;

  // A list: its tag (or 0 for an absent one) and its count.
  const auto list = [&](std::uint64_t tag, const char* what) {
    const std::uint64_t t = h.number(4), n = h.number(count);
    if (h.ok() && t != tag && !(t == 0 && n == 0)) {
      h.fail(std::string("its header's list of ") + what + " cannot be read");
    }
    return h.ok() ? n : 0;
  };
  const auto name = [&] { return h.text(h.number(count)); };
  const auto skip_name = [&] {
    const std::uint64_t n = h.number(count);
    h.skip(padded(n));
  };
  const auto attributes = [&] {
    const std::uint64_t n = list(kAttributeTag, "attributes");
    for (std::uint64_t a = 0; a < n && h.ok(); ++a) {
      skip_name();
      const std::uint64_t type = h.number(4), values = h.number(count);
      const std::uint64_t each = type < kTypeBytes.size() ? kTypeBytes[type] : 0;
      if (h.ok() && (each == 0 || values > static_cast<std::uint64_t>(size) / each)) {
        h.fail("its header holds an attribute that cannot be read");
      }
      h.skip(padded(values * each));
    }
  };

  std::vector<std::uint64_t> dims;
  const std::uint64_t ndims = list(kDimensionTag, "dimensions");
  for (std::uint64_t d = 0; d < ndims && h.ok(); ++d) {
    skip_name();
    dims.push_back(h.number(count));
  }
  attributes();
  std::vector<Variable> vars;
  const std::uint64_t nvars = list(kVariableTag, "variables");
  for (std::uint64_t v = 0; v < nvars && h.ok(); ++v) {
    Variable var;
    var.name = name();
    h.skip(padded(var.name.size()) - var.name.size());
    const std::uint64_t rank = h.number(count);
    std::uint64_t values = 1;
    bool overflow = false;
    for (std::uint64_t k = 0; k < rank && h.ok(); ++k) {
      const std::uint64_t id = h.number(count);
      if (id >= dims.size()) {
        h.fail("its header gives " + var.name + " a dimension it does not define");
        break;
      }
      if (k == 0 && dims[id] == 0) {
        var.record = true;  // the record dimension, which counts the records
        continue;
      }
      overflow = overflow || __builtin_mul_overflow(values, dims[id], &values);
    }
    attributes();
    const std::uint64_t type = h.number(4);
    (void)h.number(count);  // vsize: worked out from the dimensions, which it rounds
    var.begin = h.number(offset);
    const std::uint64_t each = type < kTypeBytes.size() ? kTypeBytes[type] : 0;
    if (h.ok() && (each == 0 || overflow || __builtin_mul_overflow(values, each, &var.bytes))) {
      h.fail("its header gives " + var.name + " a type or a size that cannot be");
    }
    vars.push_back(var);
  }
  if (!h.ok()) return h.why();

  // A record holds every record variable's data, each rounded to 4 bytes
  // but for a lone record variable, whose records follow each other unpadded.
  std::uint64_t recsize = 0;
  const auto nrec =
      std::count_if(vars.begin(), vars.end(), [](const Variable& v) { return v.record; });
  for (const Variable& v : vars) {
    if (v.record) recsize += nrec == 1 ? v.bytes : padded(v.bytes);
  }
  unsigned __int128 needed = 0;
  for (const Variable& v : vars) {
    if (v.bytes == 0 || (v.record && (streaming || numrecs == 0))) continue;
    const unsigned __int128 end =
        v.begin + (v.record ? static_cast<unsigned __int128>(numrecs - 1) * recsize : 0) + v.bytes;
    if (end > needed) {
      needed = end;
      out.last = v.record ? v.name + "'s record " + std::to_string(numrecs) : v.name;
    }
  }
  constexpr auto kMost = static_cast<unsigned __int128>(INT64_MAX);
  out.needed = static_cast<std::int64_t>(std::min(needed, kMost));
  return "";
}

}  // namespace nc2four
