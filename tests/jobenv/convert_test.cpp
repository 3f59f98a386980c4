// The run's byte-order setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"

namespace {

using testsupport::TempDir;

// Tests how a convert setting, given as a string or through the environment, decides by unit
// number whether a binary unit is byte-reversed. A test installs a setting, then opens a unit and
// looks at its swap state or at the bytes it writes. The setting outlives the fixture object, so
// it is reset before and after a test.
class ByteOrder : public ::testing::Test {
 protected:
  void SetUp() override { unitio::reset_for_tests(); }
  void TearDown() override { unitio::reset_for_tests(); }

  // Whether a binary unit opened under the setting is converted.
  bool swapped(int unit) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method returns
    // bool. The first call creates the file and later ones reopen it.
    EXPECT_EQ(unitio::try_open(unit, dir_.file("f"), unitio::Form::binary,
                               unitio::OpenStatus::open_or_create, unitio::Position::start),
              0);
    const bool s = unitio::is_swapped(unit);
    unitio::close_unit(unit);
    return s;
  }

  TempDir dir_;
};

TEST_F(ByteOrder, SettingsPerUnit) {
  // The host is little-endian: big_endian converts, little_endian does not.
  struct Case {
    const char* value;
    std::vector<int> swapped;  // of the units 1, 2, 10, 15, 25, 99
  };
  const std::vector<int> units = {1, 2, 10, 15, 25, 99};
  // "native;big_endian:10-20,25" is a default followed by a list: of the units probed, 10, 15 and
  // 25 convert while 1, 2 and 99 stay native.
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"native", {}},
      {"little_endian", {}},
      {"swap", {1, 2, 10, 15, 25, 99}},
      {"big_endian", {1, 2, 10, 15, 25, 99}},
      {"BIG_Endian", {1, 2, 10, 15, 25, 99}},
      {"big_endian:1,2", {1, 2}},
      {"native;big_endian:10-20,25", {10, 15, 25}},
      {"big_endian;native:10-20", {1, 2, 25, 99}},
      {"swap:2;10", {2, 10}},          // a list takes the mode before it
      {"big_endian:20-10", {10, 15}},  // a range given backwards
      {"big_endian:1-200", {1, 2, 10, 15, 25, 99}},
      {"big_endian:1-10000000000", {1, 2, 10, 15, 25, 99}},
      {"big_endian:2,", {2}},
      {"swap:1-30;native:2,15", {1, 10, 25}},  // the later list wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // A refused string leaves the earlier setting in force, so going on would probe the wrong one.
    ASSERT_TRUE(unitio::set_convert_setting(c.value));
    for (int u : units) {
      const bool want = std::find(c.swapped.begin(), c.swapped.end(), u) != c.swapped.end();
      EXPECT_EQ(swapped(u), want) << "unit " << u;
    }
  }
}

TEST_F(ByteOrder, RefusesWhatItCannotParse) {
  const char* bad[] = {"bigendian", "big_endian:", "big_endian:x", "10", "big_endian:0-4",
                       " big_endian", "big_endian;;", "native:1;swap:2-", "swap:1--2",
                       // a mode alone is a default only as the first item
                       "big_endian:1;swap", "swap;big_endian:1;swap", "native;swap"};
  // A refused string that cleared this setting would show on unit 3; one applied in part, such as
  // the leading swap of "swap;big_endian:1;swap", would show on unit 4.
  ASSERT_TRUE(unitio::set_convert_setting("big_endian:3"));
  for (const char* v : bad) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(unitio::set_convert_setting(v));
    EXPECT_TRUE(swapped(3));  // the setting in force is kept
    EXPECT_FALSE(swapped(4));
  }
}

TEST_F(ByteOrder, BadEnvironmentValueEndsTheRun) {
  // The call ends the process, so it runs in a child, which also keeps the changed environment out
  // of other tests.
  EXPECT_CHILD_ERR(unitio::kIoFailureStatus, testing::_,
                   testing::HasSubstr("GFORTRAN_CONVERT_UNIT=\"big-endian\""), [] {
                     setenv("GFORTRAN_CONVERT_UNIT", "big-endian", 1);
                     unitio::load_convert_setting();
                   });
}

TEST_F(ByteOrder, ConvertedUnitReversesWordsAndLengthFields) {
  ASSERT_TRUE(unitio::set_convert_setting("big_endian:3"));
  const std::string path = dir_.file("be");
  unitio::open_unit(3, path, unitio::Form::binary);
  const std::int64_t w[] = {0x0102030405060708};
  ASSERT_EQ(unitio::write_record(3, w), unitio::Io::ok);
  unitio::close_unit(3);
  // The length 8 as a four-byte field, the word from its high byte down, then the length again.
  // The size is given because the literal contains zero bytes.
  const std::string want("\x00\x00\x00\x08\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x08", 16);
  EXPECT_EQ(testsupport::read_file(path), want);

  unitio::open_unit(3, path, unitio::Form::binary);
  std::int64_t back[1] = {};
  ASSERT_EQ(unitio::read_record(3, back), unitio::Io::ok);
  EXPECT_EQ(back[0], 0x0102030405060708);
  unitio::close_unit(3);
}

}  // namespace
