// Hand-made record files for the reader and writer tests: the bytes a file
// must hold, built from the layout rules directly (not from the writer), and
// a fixture with the listing on a file and the byte order and word model put
// back after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "child.h"
#include "jobenv/machtyp.h"

namespace rectest {

// Byte order of a unit: the host's (little-endian) or big-endian conversion.
enum class Order { native, big };
const char* order_name(Order o);

// A label as it is written in a test: kinds and names as four characters.
struct Label {
  std::string kind, name;
  std::int64_t nstep, level, dim1, dim2, extra, npack;
};

// The character word of a four-character name, and a character data word
// of eight characters (its memory image).
std::int64_t cw(std::string_view name4);
std::int64_t text_word(std::string_view eight);

// File bytes. A number is its 8 bytes in the unit's order; a character word
// or character data word lies as its memory image reversed by default and
// as its memory image under big-endian conversion ("    RUOF" / "FOUR    ").
std::string num(Order o, std::int64_t v);
std::string chars(Order o, std::string_view memory8);
// One physical record: the 4-byte length field on each side.
std::string frame(Order o, const std::string& data);
// The label record of `l`, and a data record of numbers.
std::string label_record(Order o, const Label& l);
std::string number_record(Order o, const std::vector<std::int64_t>& words);
// A whole record: label record and data record; the data of "LABL" and
// "CHAR" records are character data words.
std::string record(Order o, const Label& l, const std::vector<std::int64_t>& data);

// The record buffer of `l` and `data` in host form.
std::vector<std::int64_t> ibuf_of(const Label& l, const std::vector<std::int64_t>& data);

// n distinct words that use all 64 bits (or only the low 32 when `narrow`).
std::vector<std::int64_t> pattern(std::size_t n, std::int64_t seed, bool narrow = false);

// Units of a test: unit 6 on a listing file, the byte order and word model
// of the run put back at the end.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return dir_.file(name); }
  // Connects `unit` to the file `name` (created when missing) in order `o`.
  void open(int unit, const std::string& name, Order o);
  // Writes `bytes` to the file `name` and connects unit 1 to it.
  void open_bytes(const std::string& name, const std::string& bytes, Order o = Order::native);
  // Everything written to unit 6 so far, and a fresh start for it.
  std::string listing();
  // The word model for the rest of the test.
  void set_model(std::int64_t machine, std::int64_t intsize);

  testsupport::TempDir dir_;

 private:
  Machtyp saved_{};
  int listings_ = 0;
};

}  // namespace rectest
