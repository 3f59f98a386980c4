// The record label: lengths and densities, setting words, listing lines.
#include "recformat/label.h"

#include <cstring>

#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"

namespace {

// The first four bytes of a character word's memory image: its four
// characters on either byte order.
void put_chars(unitio::Line& line, std::int64_t word) {
  char c[sizeof word];
  std::memcpy(c, &word, sizeof word);
  line.text(std::string_view(c, 4));
}

// The label line and the LBLCHK status line for a density beyond 32; out of
// line, so that lblchk itself stays small.
[[noreturn, gnu::cold, gnu::noinline]] void unusable_density(std::span<const std::int64_t> ibuf) {
  lblxit(ibuf, "", "LBLCHK", -1, " ");
}

// The lengths depend on the machine model; a label looked at before jclpnt
// or nc4to8 has set it sets it the same way.
[[gnu::cold, gnu::noinline]] void set_machine_model() {
  machtyp.machine = me32o64(0);
  machtyp.intsize = inteflt(0);
}

}  // namespace

void lblchk(std::int64_t& len, std::int64_t& nwds, std::int64_t& npack,
            std::span<const std::int64_t> ibuf) {
  const std::int64_t word8 = ibuf[recformat::kNpack];
  if (word8 < -32 || word8 > 32) unusable_density(ibuf);
  npack = word8 < 0 ? -word8 : word8;
  if (machtyp.machine == 0) set_machine_model();

  const std::int64_t kind = ibuf[recformat::kKind];
  nwds = recformat::value_count(kind, ibuf[recformat::kDim1], ibuf[recformat::kDim2]);
  len = recformat::record_length(kind, nwds, npack, machtyp.machine, machtyp.intsize);
}

void lblline(unitio::Line& line, std::span<const std::int64_t> ibuf) {
  put_chars(line, ibuf[recformat::kKind]);
  line.num(ibuf[recformat::kNstep], 10).blanks(2);
  put_chars(line, ibuf[recformat::kName]);
  for (std::size_t w = recformat::kLevel; w <= recformat::kNpack; ++w) line.num(ibuf[w], 6);
}

void lblxit(std::span<const std::int64_t> ibuf, std::string_view tail, std::string_view name,
            std::int64_t code, std::string_view column1) {
  unitio::Line line;
  line.text(column1);
  lblline(line, ibuf);
  line.text(tail);
  unitio::write_line(unitio::kStdout, line.view());
  xit(name, code);
}

void setlab(std::span<std::int64_t> ibuf, std::int64_t i1, std::int64_t i2, std::int64_t i3,
            std::int64_t i4, std::int64_t i5, std::int64_t i6, std::int64_t i7, std::int64_t i8) {
  const std::int64_t values[recformat::kLabelWords] = {i1, i2, i3, i4, i5, i6, i7, i8};
  for (std::size_t w = 0; w < recformat::kLabelWords; ++w) {
    if (values[w] != -1) ibuf[w] = values[w];
  }
}

void prtline(unitio::Line& line, std::span<const std::int64_t> ibuf) {
  line.text(" ");
  put_chars(line, ibuf[recformat::kKind]);
  line.num(ibuf[recformat::kNstep], 10).blanks(2);
  put_chars(line, ibuf[recformat::kName]);
  line.num(ibuf[recformat::kLevel], 10);
  for (std::size_t w = recformat::kDim1; w <= recformat::kNpack; ++w) line.num(ibuf[w], 8);
}

void prtlab(std::span<const std::int64_t> ibuf) {
  unitio::Line line;
  prtline(line, ibuf);
  unitio::write_line(unitio::kStdout, line.view());
}
