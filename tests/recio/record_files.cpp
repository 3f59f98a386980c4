/*
 * Builds the expected file bytes of label and data records word by word, without calling the
 * record writer, and runs the fixture that connects units to such files. Words become 8 bytes
 * through num or chars, are joined, and get their length fields from frame. The fixture shares the
 * global machtyp and the convert setting with the code under test, so SetUp must run first and
 * TearDown last.
 */
#include "record_files.h"

#include <algorithm>
#include <cstring>

#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"

namespace rectest {

const char* order_name(Order o) { return o == Order::native ? "native" : "big-endian"; }

std::int64_t cw(std::string_view name4) { return nc4to8(name4); }

std::int64_t text_word(std::string_view eight) {
  std::int64_t w = 0;
  // Text shorter than 8 characters leaves the remaining bytes zero, not blank.
  std::memcpy(&w, eight.data(), std::min<std::size_t>(eight.size(), 8));
  return w;
}

std::string num(Order o, std::int64_t v) {
  std::string s(8, '\0');
  // Shifting puts the low byte first whatever the host: 500 gives F4 01 and six zero bytes,
  // reversed for big-endian.
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
  if (o == Order::big) std::reverse(s.begin(), s.end());
  return s;
}

std::string chars(Order o, std::string_view memory8) {
  std::string s(memory8);
  if (o == Order::native) std::reverse(s.begin(), s.end());
  return s;
}

// Empty data still makes a record: two zero length fields, 8 bytes in all.
std::string frame(Order o, const std::string& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  std::string f(4, '\0');
  for (int i = 0; i < 4; ++i) f[i] = static_cast<char>(n >> (8 * i));
  if (o == Order::big) std::reverse(f.begin(), f.end());
  return f + data + f;
}

namespace {
// Cuts or blank-fills to four characters, then adds four blanks, so "U" still fills a whole 8-byte
// word.
std::string padded(const std::string& name4) { return (name4 + "    ").substr(0, 4) + "    "; }
bool text_kind(const std::string& kind) { return kind == "LABL" || kind == "CHAR"; }
}  // namespace

std::string label_record(Order o, const Label& l) {
  // Eight words in the same order as ibuf_of, 64 bytes, so the length field holds 64.
  return frame(o, chars(o, padded(l.kind)) + num(o, l.nstep) + chars(o, padded(l.name)) +
                      num(o, l.level) + num(o, l.dim1) + num(o, l.dim2) + num(o, l.extra) +
                      num(o, l.npack));
}

std::string number_record(Order o, const std::vector<std::int64_t>& words) {
  std::string data;
  for (std::int64_t w : words) data += num(o, w);
  return frame(o, data);
}

std::string record(Order o, const Label& l, const std::vector<std::int64_t>& data) {
  if (!text_kind(l.kind)) return label_record(o, l) + number_record(o, data);
  std::string bytes;
  for (std::int64_t w : data) {
    char m[8];
    // Recovers the characters as they lie in memory; num would leave them unreversed in a native
    // file.
    std::memcpy(m, &w, 8);
    bytes += chars(o, std::string_view(m, 8));
  }
  return label_record(o, l) + frame(o, bytes);
}

std::vector<std::int64_t> ibuf_of(const Label& l, const std::vector<std::int64_t>& data) {
  std::vector<std::int64_t> b = {cw(l.kind), l.nstep, cw(l.name), l.level,
                                 l.dim1,     l.dim2,  l.extra,    l.npack};
  // Data starts at word 8. Its count is not checked against the label, which lets a test pass a
  // buffer that is too short.
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<std::int64_t> pattern(std::size_t n, std::int64_t seed, bool narrow) {
  std::vector<std::int64_t> w(n);
  // A seed of -1 would make x zero, and the xorshift steps below would then yield only zeros.
  std::uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(seed + 1);
  for (std::int64_t& v : w) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    v = static_cast<std::int64_t>(narrow ? (x & 0xFFFFFFFFu) : x);
  }
  return w;
}

void RecordTest::SetUp() {
  unitio::reset_for_tests();
  nc4to8("    ");  // the character words of the 64-bit model, before any test changes it
  saved_ = machtyp;
  unitio::open_unit(unitio::kStdout, path("listing0"), unitio::Form::text);
}

void RecordTest::TearDown() {
  machtyp = saved_;
  unitio::set_convert_setting(nullptr);
  unitio::reset_for_tests();
}

void RecordTest::open(int unit, const std::string& name, Order o) {
  ASSERT_TRUE(unitio::set_convert_setting(o == Order::big ? "big_endian" : nullptr));
  unitio::open_unit(unit, path(name), unitio::Form::binary);
  // The unit keeps the order it was opened with; clearing the setting stops it from reaching later
  // opens.
  unitio::set_convert_setting(nullptr);
}

void RecordTest::open_bytes(const std::string& name, const std::string& bytes, Order o) {
  testsupport::write_file(path(name), bytes);
  open(1, name, o);
}

std::string RecordTest::listing() {
  const std::string name = path("listing" + std::to_string(listings_));
  // Closed before reading so that buffered text is in the file; the next listing gets a new
  // number, listing0 then listing1.
  unitio::close_unit(unitio::kStdout);
  const std::string text = testsupport::read_file(name);
  ++listings_;
  unitio::open_unit(unitio::kStdout, path("listing" + std::to_string(listings_)),
                    unitio::Form::text);
  return text;
}

void RecordTest::set_model(std::int64_t machine, std::int64_t intsize) {
  machtyp.machine = machine;
  machtyp.intsize = intsize;
}

}  // namespace rectest
