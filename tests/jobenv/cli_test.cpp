// --help and --version wherever they stand; the byte order of a record file
// from its first length field, on hand-made files.
#include "jobenv/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/unitio.h"
#include "jobenv/version.h"

namespace {

using testsupport::TempDir;
using testsupport::write_file;
using unitio::FileOrder;

// A file of `size` bytes (zeros) with `head` at offset 0 and `tail` at
// offset `at`.
std::string file_of(std::size_t size, const std::string& head, std::size_t at = 0,
                    const std::string& tail = "") {
  std::string s(size, '\0');
  s.replace(0, head.size(), head);
  if (!tail.empty()) s.replace(at, tail.size(), tail);
  return s;
}

const std::string kLe64("\x40\0\0\0", 4);  // 64 in either order
const std::string kBe64("\0\0\0\x40", 4);
const std::string kLeMinus16("\xf0\xff\xff\xff", 4);  // -16: a first piece
const std::string kLe16("\x10\0\0\0", 4);
// 00 00 01 00: 65536 little-endian, 256 big-endian; both fit 70,000 bytes.
const std::string kBoth("\0\0\x01\0", 4);

struct Case {
  const char* what;
  std::string bytes;
  FileOrder want;
};

TEST(DetectUnitOrder, HandMadeFiles) {
  const Case cases[] = {
      {"little-endian label record", file_of(72, kLe64, 68, kLe64), FileOrder::little},
      {"big-endian label record", file_of(72, kBe64, 68, kBe64), FileOrder::big},
      {"little, closing field damaged", file_of(72, kLe64), FileOrder::little},
      {"little, first of two pieces", file_of(20 + 24, kLeMinus16, 20, kLe16), FileOrder::little},
      {"empty file", "", FileOrder::unknown},
      {"shorter than a length field", "ab", FileOrder::unknown},
      {"a length that fits neither order", "abcdefgh", FileOrder::unknown},
      {"a zero length", file_of(16, std::string(4, '\0')), FileOrder::unknown},
      {"length leaves no room for its closing field", file_of(67, kLe64), FileOrder::unknown},
      {"both fit, closing field only big", file_of(70000, kBoth, 260, kBoth), FileOrder::big},
      {"both fit, closing field only little", file_of(70000, kBoth, 65540, kBoth),
       FileOrder::little},
      {"both fit, neither closed", file_of(70000, kBoth), FileOrder::unknown},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("f.rec");
    write_file(path, c.bytes);
    unitio::open_unit(1, path, unitio::Form::binary, unitio::OpenStatus::must_exist);
    EXPECT_EQ(unitio::detect_unit_order(1), c.want) << c.what;
    unitio::close_unit(1);
  }
}

// --help, -h (where the program gives it no other meaning) and --version
// are answered wherever they stand among the arguments, the first of them
// that comes; any other command line returns with nothing printed.
TEST(AnswerHelpOrVersion, AnywhereAmongTheArguments) {
  const unitio::ProgramHelp help{"prog", "usage: prog IN OUT", "Help text.\n", true};
  const unitio::ProgramHelp no_dash_h{"prog", "usage: prog IN OUT", "Help text.\n", false};
  const std::string help_text = "usage: prog IN OUT\nHelp text.\n";
  const std::string version = std::string("prog (wavamp) ") + wavamp_version::kVersion + "\n";
  struct HelpCase {
    std::vector<const char*> args;
    const unitio::ProgramHelp* help;
    int status;
    std::string out;
  };
  const HelpCase cases[] = {
      {{"--help"}, &help, 0, help_text},
      {{"--help", "in"}, &help, 0, help_text},
      {{"in", "out", "--help"}, &help, 0, help_text},
      {{"in", "-h", "out"}, &help, 0, help_text},
      {{"in", "--version", "--help"}, &help, 0, version},
      {{"in", "-h"}, &no_dash_h, 99, ""},
      {{"in", "out", "--helpx"}, &help, 99, ""},
      {{}, &help, 99, ""},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(nullptr);
    EXPECT_CHILD_ERR(c.status, c.out, "", [&] {
      unitio::answer_help_or_version(static_cast<int>(argv.size() - 1), argv.data(), *c.help);
      std::_Exit(99);
    });
  }
}

}  // namespace
