// A record's label checked before anything is read or allocated on its word.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "recformat/label.h"
#include "toolkit.h"

namespace toolkit {

// Returns an empty string for a label that passes and only then fills size; on a fault it returns
// the reason and leaves size as it was.
std::string label_fault(std::span<const std::int64_t> label, std::int64_t room, LabelSize& size) {
  const std::int64_t word8 = label[recformat::kNpack];
  if (word8 < -32 || word8 > 32) {
    return "density " + std::to_string(word8) + " is not one the library reads";
  }
  const std::int64_t kind = label[recformat::kKind], dim1 = label[recformat::kDim1],
                     dim2 = label[recformat::kDim2];
  if (dim1 < 0 || dim2 < 0) {
    return "a negative dimension (" + std::to_string(dim1) + " by " + std::to_string(dim2) + ")";
  }
  std::int64_t values = 10;  // "LABL"
  // A "LABL" record skips the product and keeps its 10 whatever its dimensions say; kFour and
  // kSpec count two values a point, so 96 by 73 gives 7008, then 14016.
  if (kind != recformat::kLabl && (__builtin_mul_overflow(dim1, dim2, &values) ||
                                   ((kind == recformat::kFour || kind == recformat::kSpec) &&
                                    __builtin_mul_overflow(values, std::int64_t{2}, &values)))) {
    return std::to_string(dim1) + " by " + std::to_string(dim2) + " values do not fit in 64 bits";
  }
  // No file this side of 8 PiB; below that bound the record length of any
  // density (32 values a word at the most) stays far inside 64 bits.
  room = std::clamp<std::int64_t>(room, 0, std::int64_t{1} << 50);
  const std::int64_t most = 32 * (room + 2);
  std::int64_t len = 0, nwds = 0, npack = 0;
  // Past the bound lblchk is not called and len stays 0, so the test below must check values as
  // well as data: with room 100 the bound is 3264, and 60 by 60 is refused here.
  if (values <= most) lblchk(len, nwds, npack, label);
  // len counts the label's record too; what is left is compared with room.
  const std::int64_t data = len - recformat::label_record_words(machtyp.machine == 2 ? 2 : 1);
  if (values > most || data > room) {
    return std::to_string(values) + " values, more than the file can hold (" +
           std::to_string(room) + " words)";
  }
  size.values = values;
  size.data_words = std::max<std::int64_t>(data, 0);
  size.density = npack;
  return {};
}

// index counts from 0, the name from 1.
std::string record_name(std::int64_t index, std::span<const std::int64_t> label) {
  unitio::Line line;
  prtline(line, label);
  std::string_view v = line.view();
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return "record " + std::to_string(index + 1) + " (" + shown(v) + ")";
}

// from counts words after the label; the text is shorter than 8 * n characters where ibuf ends
// first.
std::string data_chars(std::span<const std::int64_t> ibuf, std::int64_t from, std::int64_t n) {
  std::string t;
  for (std::int64_t w = from;
       w < from + n && recformat::kLabelWords + static_cast<std::size_t>(w) < ibuf.size(); ++w) {
    char c[8];
    std::memcpy(c, &ibuf[recformat::kLabelWords + static_cast<std::size_t>(w)], 8);
    t.append(c, 8);
  }
  return t;
}

}  // namespace toolkit
