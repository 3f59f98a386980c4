// Command-line unit binding. The shared records are set once per process, so
// every binding runs in a child process, in a directory of its own; the child
// writes what jclpnt left in the records to the file "state", and the tests
// compare it, the listing and the files with known answers.
#include "jobenv/jclpnt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"

namespace {

using testsupport::ChildResult;
using testsupport::file_exists;
using testsupport::frames;
using testsupport::read_file;
using testsupport::status_line;
using testsupport::TempDir;
using testsupport::TextMatcher;
using testsupport::write_file;

// One card of a card-deck file: 80 columns and the end of the line.
std::string card(const std::string& text) {
  return text + std::string(80 - text.size(), ' ') + "\n";
}

std::string trimmed(const char* p, std::size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  return std::string(p, n);
}

// What the shared records hold, in one line: nf, iua(1..nf), the units with
// iust and fd set, stdout, machtyp, then each argument as stored.
std::string state_text(std::int64_t nf, std::int64_t nargs) {
  std::ostringstream s;
  s << "nf=" << nf << " iua=";
  for (std::int64_t i = 1; i <= nf; ++i) s << (i > 1 ? "," : "") << jclpntu.iua(i);
  const auto by_unit = [&](const char* label, const OneBased<std::int64_t, 100>& t) {
    s << " " << label << "=";
    bool first = true;
    for (std::int64_t u = 1; u <= 100; ++u) {
      if (t(u) == 0) continue;
      s << (first ? "" : ",") << u << ":" << t(u);
      first = false;
    }
  };
  by_unit("iust", jclpntu.iust);
  by_unit("fd", jclpntc.fd);
  s << " stdout=" << jclpntr.stdout << " mach=" << machtyp.machine << "," << machtyp.intsize;
  for (std::int64_t j = 1; j <= nargs; ++j) {
    s << " [" << trimmed(jclpnta.arg(j).data(), 128) << "]";
  }
  return s.str();
}

struct Flags {
  bool ldir = false;
  bool appndmd = false;
};

class JclpntTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    setenv("PATH", (std::string(CHKFLDR_DIR) + ":" + (path ? path : "")).c_str(), 1);
  }

  // A new, empty working directory (for the next case of a table).
  void fresh_dir() { dir_ = std::make_unique<TempDir>(); }
  std::string file(const std::string& name) const { return dir_->file(name); }
  std::string contents(const std::string& name) const { return read_file(file(name)); }
  std::string state() const { return contents("state"); }

  // Runs jclpnt(nf, units) in a child, in the working directory, with the
  // command line `prog args...`; then `after`, which may use the units.
  ChildResult bind(const std::vector<std::int64_t>& units, const std::vector<std::string>& args,
                   Flags flags = {}, const std::function<void()>& after = {},
                   const std::string& prog = "wavamp") {
    std::vector<std::string> words{prog};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    for (const auto& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    const std::string state_path = file("state");
    testsupport::ScopedChdir in_dir(dir_->path());
    return testsupport::run_child([&] {
      unitio::set_command_line(static_cast<int>(words.size()), argv.data());
      jclpntd.ldir = flags.ldir;
      jclpntp.appndmd = flags.appndmd;
      std::int64_t nf = static_cast<std::int64_t>(units.size());
      jclpnt(nf, units);
      write_file(state_path, state_text(nf, static_cast<std::int64_t>(args.size())));
      if (after) after();
    });
  }

  std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
};

// ---------------------------------------------------------------------------
// Bindings that succeed

TEST_F(JclpntTest, BindsByPositionAndEchoes) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> units;
    std::vector<std::string> args;
    std::string out;  // the standard output
    std::string log;  // "log" afterwards; it holds "earlier\n" before, if
                      // this is not empty
    std::string state;
    std::vector<std::string> present;  // files that exist afterwards
    std::vector<std::string> absent;   // files that do not
  };
  const std::vector<Case> cases = {
      {"the main program's two record files",
       {1, 2, 6},
       {"in", "out"},
       "0** wavamp(in,out)\n",
       "",
       "nf=3 iua=6,1,2 iust=1:1,2:1,6:-1 fd=1:3,2:4,6:5 stdout=1 mach=1,1 [in] [out]",
       {"in", "out"},
       {"log"}},
      {"listing file by position",
       {1, 2, 6},
       {"in", "out", "log"},
       "",
       "earlier\n ** wavamp(in,out,output=log) **\n",
       "nf=3 iua=6,1,2 iust=1:1,2:1,6:-1 fd=1:3,2:4,6:5 stdout=0 mach=1,1 "
       "[in] [out] [output=log]",
       {"in", "out"},
       {}},
      {"listing file by output=",
       {1, 2, 6},
       {"in", "out", "output=log"},
       "",
       "earlier\n ** wavamp(in,out,output=log) **\n",
       "nf=3 iua=6,1,2 iust=1:1,2:1,6:-1 fd=1:3,2:4,6:5 stdout=0 mach=1,1 "
       "[in] [out] [output=log]",
       {"in", "out"},
       {}},
      {"output= in a file unit's place leaves the unit unbound",
       {1, 2, 6},
       {"output=log", "out"},
       "",
       "earlier\n ** wavamp(output=log,out) **\n",
       "nf=2 iua=6,2 iust=2:1,6:-1 fd=1:3,2:4,6:5 stdout=0 mach=1,1 "
       "[output=log] [out]",
       {"out"},
       {}},
      {"no arguments",
       {1, 2, 6},
       {},
       "0** wavamp\n",
       "",
       "nf=1 iua=6 iust=6:-1 fd=1:3,2:4,6:5 stdout=1 mach=1,1",
       {},
       {}},
      {"placeholder leaves unit 2 unbound",
       {1, 2, 6},
       {"in", "_"},
       "0** wavamp(in,_)\n",
       "",
       "nf=2 iua=6,1 iust=1:1,6:-1 fd=1:3,2:4,6:5 stdout=1 mach=1,1 [in] [_]",
       {"in"},
       {"_"}},
      {"a name beginning with _ is a file",
       {1, 2, 6},
       {"_a", "_"},
       "0** wavamp(_a,_)\n",
       "",
       "nf=2 iua=6,1 iust=1:1,6:-1 fd=1:3,2:4,6:5 stdout=1 mach=1,1 [_a] [_]",
       {"_a"},
       {"_"}},
      {"two placeholders are no repeat",
       {1, 2, 6},
       {"_", "_"},
       "0** wavamp(_,_)\n",
       "",
       "nf=1 iua=6 iust=6:-1 fd=1:3,2:4,6:5 stdout=1 mach=1,1 [_] [_]",
       {},
       {"_"}},
      {"text unit; the standard units come first in iua",
       {-3, 1, 6, 4},
       {"t", "r"},
       "0** wavamp(t,r)\n",
       "",
       "nf=3 iua=6,3,1 iust=1:1,3:-1,6:-1 fd=1:4,3:3,4:6,6:5 stdout=1 mach=1,1 "
       "[t] [r]",
       {"t", "r"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    if (!c.log.empty()) write_file(file("log"), "earlier\n");
    // A card deck, which none of these lists (no unit 5) may touch.
    write_file(file("Input_Cards"), "card\n");
    const ChildResult r = bind(c.units, c.args);
    EXPECT_ENDED(r, 0, c.out);
    EXPECT_EQ(contents("log"), c.log);
    EXPECT_EQ(state(), c.state);
    for (const auto& f : c.present) EXPECT_TRUE(file_exists(file(f))) << f;
    for (const auto& f : c.absent) EXPECT_FALSE(file_exists(file(f))) << f;
    EXPECT_EQ(contents("Input_Cards"), "card\n");
    EXPECT_FALSE(file_exists(file("Ftn_Unit_5")));
  }
}

// Unit 1 a record file, unit 3 a text file: what the program then writes or
// reads, with and without append mode.
TEST_F(JclpntTest, FileUnitsTakeTheirFormAndPosition) {
  struct Case {
    const char* name;
    bool appndmd;
    std::optional<std::string> rec_before, txt_before;
    bool write;  // write a record and a line, else read the first of each
    std::string rec_after, txt_after, out;
  };
  const std::string echo = "0** wavamp(rec,txt)\n";
  const std::vector<Case> cases = {
      {"new files", false, std::nullopt, std::nullopt, true, frames({7}), "abc\n", echo},
      {"existing files are read from their start", false, frames({5}), "old\n", false, frames({5}),
       "old\n", echo + "5 old\n"},
      {"append mode writes after the contents", true, frames({5}), "old\n", true, frames({5, 7}),
       "old\nabc\n", echo},
      {"append mode creates missing files", true, std::nullopt, std::nullopt, true, frames({7}),
       "abc\n", echo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    if (c.rec_before) write_file(file("rec"), *c.rec_before);
    if (c.txt_before) write_file(file("txt"), *c.txt_before);
    const ChildResult r = bind({1, -3, 6}, {"rec", "txt"}, {.appndmd = c.appndmd}, [&] {
      if (c.write) {
        const std::int64_t w[] = {7};
        unitio::write_record(1, w);
        unitio::write_line(3, "abc");
      } else {
        std::int64_t w[1] = {0};
        char text[3];
        const bool ok = unitio::read_record(1, w) == unitio::Io::ok &&
                        unitio::read_line(3, text) == unitio::Io::ok;
        const std::string shown = std::to_string(w[0]) + " " + std::string(text, 3);
        unitio::write_line(6, ok ? shown : "read failed");
      }
    });
    EXPECT_ENDED(r, 0, c.out);
    EXPECT_EQ(contents("rec"), c.rec_after);
    EXPECT_EQ(contents("txt"), c.txt_after);
    EXPECT_EQ(state(),
              "nf=3 iua=6,1,3 iust=1:1,3:-1,6:-1 fd=1:3,3:4,6:5 stdout=1 mach=1,1 "
              "[rec] [txt]");
  }
}

// The standard input bound by position (unit 5) or by "input=": unit 5 reads
// the file and the card deck is left alone.
TEST_F(JclpntTest, StandardInputFromAFile) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> units;
    std::vector<std::string> args;
    std::string out, state;
  };
  const std::vector<Case> cases = {
      {"unit 5 by position",
       {5, 6},
       {"x"},
       "0** wavamp(input=x)\nfirst\n",
       "nf=2 iua=5,6 iust=5:-1,6:-1 fd=5:3,6:4 stdout=1 mach=1,1 [input=x]"},
      {"input= in a record file's place",
       {1, 5, 6},
       {"input=x"},
       "0** wavamp(input=x)\nfirst\n",
       "nf=2 iua=5,6 iust=5:-1,6:-1 fd=1:3,5:4,6:5 stdout=1 mach=1,1 [input=x]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    write_file(file("x"), "first\nsecond\n");
    const ChildResult r = bind(c.units, c.args, {}, [] {
      char text[5];
      if (unitio::read_line(5, text) == unitio::Io::ok) {
        unitio::write_line(6, std::string(text, 5));
      }
    });
    EXPECT_ENDED(r, 0, c.out);
    EXPECT_EQ(state(), c.state);
    EXPECT_EQ(contents("x"), "first\nsecond\n");
    EXPECT_FALSE(file_exists(file("Input_Cards")));
    EXPECT_FALSE(file_exists(file("Ftn_Unit_5")));
  }
}

// With ldir set the first argument may name a directory: then nothing is
// opened for it, but the tables read as if it had been bound.
TEST_F(JclpntTest, DirectoryAsFirstArgument) {
  struct Case {
    const char* name;
    bool ldir;
    std::string first;
    std::string dir;  // ldir, lendir, dirnam and unit 1 afterwards
  };
  const std::vector<Case> cases = {
      {"a directory", true, "data", "ldir=1 lendir=5 dirnam=[data/] unit1=free unit2=open"},
      {"a plain file", true, "in", "ldir=0 lendir=2 dirnam=[] unit1=open unit2=open"},
      {"a placeholder keeps the request", true, "_",
       "ldir=1 lendir=0 dirnam=[] unit1=free unit2=open"},
      {"no request", false, "in", "ldir=0 lendir=0 dirnam=[] unit1=open unit2=open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    ASSERT_EQ(::mkdir(file("data").c_str(), 0755), 0);
    write_file(file("in"), "");
    const ChildResult r = bind({1, 2, 6}, {c.first, "out"}, {.ldir = c.ldir}, [] {
      std::string d = "ldir=" + std::to_string(jclpntd.ldir) +
                      " lendir=" + std::to_string(jclpntd.lendir) + " dirnam=[" +
                      trimmed(jclpntd.dirnam.data(), 128) +
                      "] unit1=" + (unitio::is_connected(1) ? "open" : "free") +
                      " unit2=" + (unitio::is_connected(2) ? "open" : "free");
      unitio::write_line(6, d);
    });
    EXPECT_ENDED(r, 0, testing::_);
    const std::string bound1 = c.first == "_" ? "" : "1:1,";
    EXPECT_EQ(state(), "nf=" + std::string(c.first == "_" ? "2 iua=6,2" : "3 iua=6,1,2") +
                           " iust=" + bound1 + "2:1,6:-1 fd=1:3,2:4,6:5 stdout=1 mach=1,1 [" +
                           c.first + "] [out]");
    EXPECT_EQ(r.out, "0** wavamp(" + c.first + ",out)\n" + c.dir + "\n");
    EXPECT_FALSE(file_exists(file(".tmp_dirtst")));
  }
}

// ---------------------------------------------------------------------------
// Errors: each ends the run through xit("JCLPNT", code) before the echo.

TEST_F(JclpntTest, ErrorsEndTheRunWithTheirCode) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> units;
    std::vector<std::string> args;
    int code;
    std::vector<std::pair<std::string, std::string>> before;  // files
    std::vector<std::pair<std::string, std::string>> links;   // link, target
    std::vector<std::pair<std::string, std::string>> after;   // files
    std::vector<std::string> absent;
    bool redirected = false;  // the status line goes to the listing file
    bool ldir = false;
  };
  const std::vector<Case> cases = {
      {"91 units", std::vector<std::int64_t>(91, 1), {}, -1, {}, {}, {}, {}},
      {"four arguments for three units",
       {1, 2, 6},
       {"a", "b", "c", "d"},
       -2,
       {},
       {},
       {},
       {"a", "b", "c", "d"}},
      {"unit 97 with unit 5", {5, 97}, {}, -3, {}, {}, {}, {"Input_Cards", "Ftn_Unit_5"}},
      {"unit -98 with unit 5", {1, -98, 5}, {}, -3, {}, {}, {}, {"Input_Cards"}},
      {"one name twice", {1, 2, 6}, {"in", "in"}, -4, {{"in", "DATA"}}, {}, {{"in", "DATA"}}, {}},
      {"the input again as ./in",
       {1, 2, 6},
       {"in", "./in"},
       -4,
       {{"in", "DATA"}},
       {},
       {{"in", "DATA"}},
       {}},
      {"the listing into the input by another name",
       {1, 2, 6},
       {"in", "out", "./in"},
       -4,
       {{"in", "DATA"}},
       {},
       {{"in", "DATA"}},
       {}},
      {"the listing into the input through a link",
       {1, 2, 6},
       {"in", "out", "lnk"},
       -4,
       {{"in", "DATA"}},
       {{"lnk", "in"}},
       {{"in", "DATA"}},
       {}},
      {"a directory named twice", {1, 2, 6}, {"data", "data"}, -4, {}, {}, {}, {}, false, true},
      {"the standard input again as a record file",
       {5, 1, 6},
       {"in", "./in"},
       -4,
       {{"in", "DATA"}},
       {},
       {{"in", "DATA"}},
       {}},
      {"the listing into the new output file",
       {1, 2, 6},
       {"in", "out", "./out"},
       -4,
       {{"in", "DATA"}},
       {},
       {{"out", ""}},
       {}},
      {"the output file named again for the listing",
       {1, 2, 6},
       {"in", "out", "output=./out"},
       -4,
       {{"in", "DATA"}, {"out", "OLD"}},
       {},
       {{"out", "OLD"}},
       {}},
      {"input= without unit 5", {1, 2, 6}, {"input=x"}, -5, {}, {}, {}, {"x"}},
      {"input= with unit 5 already bound",
       {5, 1, 6},
       {"a", "input=b"},
       -5,
       {},
       {},
       {},
       {"b", "Ftn_Unit_5"}},
      {"unit 0 at an argument's place", {0, 6}, {"a"}, -6, {}, {}, {}, {"a"}},
      {"unit 101 at an argument's place", {101, 6}, {"a"}, -6, {}, {}, {}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    ASSERT_EQ(::mkdir(file("data").c_str(), 0755), 0);
    for (const auto& [name, bytes] : c.before) write_file(file(name), bytes);
    for (const auto& [link, target] : c.links) {
      ASSERT_EQ(::symlink(target.c_str(), file(link).c_str()), 0);
    }
    const ChildResult r = bind(c.units, c.args, {.ldir = c.ldir});
    EXPECT_ENDED(r, 134, c.redirected ? "" : status_line("JCLPNT", c.code));
    EXPECT_FALSE(file_exists(file("state")));
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(contents(name), bytes) << name;
    for (const auto& f : c.absent) EXPECT_FALSE(file_exists(file(f))) << f;
  }
}

// Each refusal writes one line on standard error naming its cause (the
// argument and its position, the two names of one file) before the star
// status line.
TEST_F(JclpntTest, RefusalsNameTheirCause) {
  const std::string usage = "\nusage: prog IN OUT [LISTING]";
  struct Case {
    std::vector<std::int64_t> units;
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {std::vector<std::int64_t>(91, 1),
       {},
       -1,
       "the program lists 91 units; the binding takes at most 90"},
      {{1, 2, 6},
       {"a", "b", "c", "d"},
       -2,
       "argument 4 (\"d\") is one too many: wavamp takes at most 3 arguments" + usage},
      {{1, 2, 6},
       {"a", "b", "c", "d", "e"},
       -2,
       "arguments 4 to 5 (\"d\" ...) are 2 too many: wavamp takes at most 3 arguments" + usage},
      {{5, -97},
       {},
       -3,
       "the program lists unit 97 along with unit 5; units 97 and 98 are the card deck's work "
       "units"},
      {{1, 2, 6},
       {"in", "_", "in"},
       -4,
       "argument 3 (\"in\") is the same as argument 1: a file can be bound only once"},
      {{1, 2, 6},
       {"in", "out", "./out"},
       -4,
       "argument 3 (\"./out\") names the same file as argument 2 (\"out\"): a file can be bound "
       "only once"},
      {{1, 2, 6},
       {"input=x"},
       -5,
       "argument 1 (\"input=x\") binds the standard input, which wavamp does not read"},
      {{5, 1, 2, 6},
       {"a", "b", "input=c"},
       -5,
       "argument 3 (\"input=c\") binds the standard input, which argument 1 already binds"},
      {{0, 6},
       {"a"},
       -6,
       "argument 1 (\"a\") stands at a position of the program's unit 0, which "
       "takes no file"},
      {{101, 6},
       {"a"},
       -6,
       "argument 1 (\"a\") stands at a position of the program's unit 101, outside the units 1 "
       "to 100"},
      {{1, 2, 6},
       {"in", std::string(130, 'f')},
       -7,
       "argument 2 is 130 characters long; a file name may have at most 127 (its file was opened "
       "under its first 128 characters)"},
      // Two long names that share their first 128 characters: the first is
      // opened under them, and its length is the cause.
      {{1, 2, 6},
       {std::string(129, 'f') + "1", std::string(129, 'f') + "2"},
       -7,
       "argument 1 is 130 characters long; a file name may have at most 127 (its file was opened "
       "under its first 128 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fresh_dir();
    write_file(file("in"), "DATA");
    write_file(file("out"), "OLD");
    unitio::set_usage("usage: prog IN OUT [LISTING]");
    const ChildResult r = bind(c.units, c.args);
    unitio::set_usage("");
    EXPECT_ENDED_ERR(r, 134, testing::EndsWith(status_line("JCLPNT", c.code)),
                     "JCLPNT: " + c.err + "\n");
    EXPECT_EQ(contents("in"), "DATA");
    EXPECT_EQ(contents("out"), "OLD");
  }
}

// An argument that begins with "-" is refused before any file is opened or
// created, wherever it stands: status 2, the program's name, the argument
// and how to name such a file, then the usage line. The program's name is
// the one it gave, else the last part of argv[0].
TEST_F(JclpntTest, OptionsAreNeverFileNames) {
  struct Case {
    std::vector<std::string> args;
    std::string option;
    std::string prefix = "";  // "output=" or "input=" before it
  };
  const Case cases[] = {
      {{"-v", "in", "out"}, "-v"},
      {{"in", "-o", "out"}, "-o"},
      {{"in", "out", "--listing"}, "--listing"},
      {{"in", "out", "-"}, "-"},
      {{"a", "b", "c", "-x"}, "-x"},  // before the count of arguments is refused
      {{"in", "out", "output=-v"}, "-v", "output="},
      {{"output=--log", "in"}, "--log", "output="},
      {{"in", "input=-c"}, "-c", "input="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    fresh_dir();
    write_file(file("in"), "DATA");
    unitio::set_usage("usage: prog IN OUT [LISTING]");
    const ChildResult r = bind({1, 2, 6}, c.args, {}, {}, "/some/dir/prog");
    unitio::set_usage("");
    EXPECT_ENDED_ERR(r, 2, "",
                     "prog: unknown option \"" + c.option +
                         "\" (a file whose name begins with \"-\" is named " + c.prefix + "./" +
                         c.option + ")\nusage: prog IN OUT [LISTING]\n");
    const auto entries = std::distance(std::filesystem::directory_iterator(dir_->path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1);  // "in" alone
    EXPECT_EQ(contents("in"), "DATA");
  }
}

// The listing is appended only to a text file, and only one: a listing
// binding (unit 6 by position, or "output=") to a file that holds records,
// in either byte order, or a second listing binding is refused before any
// file is opened or created, status 2, naming the argument and the cause,
// then the usage line. A text file, an empty one and a device are taken.
TEST_F(JclpntTest, ListingNeverGoesToARecordFile) {
  const std::string rec = std::string("\x08\0\0\0", 4) + "12345678" + std::string("\x08\0\0\0", 4);
  const std::string big = std::string("\0\0\0\x08", 4) + "12345678" + std::string("\0\0\0\x08", 4);
  const auto holds = [](const std::string& name) {
    return " would append the listing to \"" + name +
           "\", which holds records (its first length field fits): the listing needs a text file";
  };
  struct Case {
    std::vector<std::int64_t> units;
    std::vector<std::string> args;
    std::string err;  // "" for a run that binds
  };
  const Case cases[] = {
      {{1, 2, 6}, {"in", "out", "r.rec"}, "argument 3 (\"r.rec\")" + holds("r.rec")},
      {{1, 2, 6}, {"in", "out", "output=r.rec"}, "argument 3 (\"output=r.rec\")" + holds("r.rec")},
      {{1, 2, 6}, {"in", "output=r.rec"}, "argument 2 (\"output=r.rec\")" + holds("r.rec")},
      {{1, 2, 6}, {"in", "out", "b.rec"}, "argument 3 (\"b.rec\")" + holds("b.rec")},
      {{1, 2, 6},
       {"in", "output=x.log", "o.rec"},
       "argument 2 (\"output=x.log\") and argument 3 (\"o.rec\") both bind the listing: a run "
       "has one listing"},
      {{1, 2, 6},
       {"output=x.log", "in", "./x.log"},
       "argument 1 (\"output=x.log\") and argument 3 (\"./x.log\") both bind the listing: a run "
       "has one listing"},
      {{5, 1, 2, 6},
       {"in", "output=x.log", "_", "y.log"},
       "argument 2 (\"output=x.log\") and argument 4 (\"y.log\") both bind the listing: a run "
       "has one listing"},
      {{1, 2, 6}, {"in", "out", "log"}, ""},
      {{1, 2, 6}, {"in", "out", "output=empty"}, ""},
      {{1, 2, 6}, {"in", "out", "/dev/null"}, ""},
      {{1, 2, 6}, {"r.rec", "out", "_"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fresh_dir();
    write_file(file("in"), "DATA");
    write_file(file("r.rec"), rec);
    write_file(file("b.rec"), big);
    write_file(file("log"), "0** earlier\n");
    write_file(file("empty"), "");
    unitio::set_usage("usage: prog IN OUT [LISTING]");
    const ChildResult r = bind(c.units, c.args, {}, {}, "prog");
    unitio::set_usage("");
    if (c.err.empty()) {
      EXPECT_TRUE(file_exists(file("state")));
      continue;
    }
    EXPECT_ENDED_ERR(r, 2, "", "prog: " + c.err + "\nusage: prog IN OUT [LISTING]\n");
    EXPECT_EQ(contents("r.rec"), rec);
    EXPECT_EQ(contents("b.rec"), big);
    EXPECT_EQ(contents("log"), "0** earlier\n");
    for (const char* f : {"out", "o.rec", "x.log", "y.log", "state"}) {
      EXPECT_FALSE(file_exists(file(f))) << f;
    }
  }
}

// What the unit layer says about the files the command line bound: a unit
// the program uses that no argument named (with the program's usage line),
// a listing file that cannot be opened, an input that did not exist and was
// created empty (once, at its first read; never for a file the run wrote
// first or for the card-deck files). Devices may stand for several
// arguments: /dev/null as the output and, through output=, the listing.
TEST_F(JclpntTest, ReportsOfWhatTheCommandLineBound) {
  const std::string no_file =
      ": the command line named no file for this unit (argument 2)\nusage: wavamp IN OUT "
      "[LISTING]\n";
  const std::string created =
      "UNITIO: unit 1 (file \"inx\"): the file did not exist and was created empty\n";
  const auto read_twice = [] {
    std::int64_t w[1];
    if (unitio::read_record(1, w) != unitio::Io::end) std::_Exit(90);
    if (unitio::read_record(1, w) != unitio::Io::end) std::_Exit(91);
  };
  struct Case {
    const char* what;
    std::vector<std::int64_t> units;
    std::vector<std::string> args;
    std::function<void()> after;
    int status;
    std::string out;  // "" for no check
    std::string err;
    Flags flags = {};
  };
  const Case cases[] = {
      {"too few files: a rewind",
       {1, 2, 6},
       {"in"},
       [] {
         unitio::set_usage("usage: wavamp IN OUT [LISTING]");
         unitio::rewind_unit(2);
       },
       2,
       "",
       "UNITIO: a rewind on unit 2" + no_file},
      {"a placeholder: a record write",
       {1, 2, 6},
       {"in", "_"},
       [] {
         unitio::set_usage("usage: wavamp IN OUT [LISTING]");
         const std::int64_t w[1] = {1};
         unitio::write_record(2, w);
       },
       2,
       "",
       "UNITIO: a record write on unit 2" + no_file},
      {"no usage line given",
       {1, 2, 6},
       {},
       [] { unitio::rewind_unit(1); },
       2,
       "",
       "UNITIO: a rewind on unit 1: the command line named no file for this unit (argument 1)\n"},
      {"a listing file that cannot be opened",
       {1, 2, 6},
       {"in", "out", "nodir/log"},
       {},
       2,
       "",
       "UNITIO: cannot open unit 6 on file \"nodir/log\": No such file or directory\n"},
      {"an input created empty", {1, 2, 6}, {"inx", "out"}, read_twice, 0, "", created},
      {"an input created empty, in append mode",
       {1, 2, 6},
       {"inx", "out"},
       read_twice,
       0,
       "",
       created,
       {.appndmd = true}},
      {"an existing empty input", {1, 2, 6}, {"empty", "out"}, {}, 0, "", ""},
      {"a created file written before it is read",
       {1, 2, 6},
       {"in", "new"},
       [] {
         const std::int64_t w[1] = {7};
         std::int64_t back[1];
         unitio::write_record(2, w);
         unitio::rewind_unit(2);
         if (unitio::read_record(2, back) != unitio::Io::ok || back[0] != 7) std::_Exit(92);
       },
       0,
       "",
       ""},
      {"the card deck created",
       {5, 6},
       {},
       [] {
         char card[80];
         if (unitio::read_line(5, card) != unitio::Io::end) std::_Exit(93);
       },
       0,
       "0** wavamp\n",
       ""},
      {"/dev/null as output and listing",
       {1, 2, 6},
       {"in", "/dev/null", "output=/dev/null"},
       {},
       0,
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_dir();
    write_file(file("in"), frames({1}));
    write_file(file("empty"), "");
    const ChildResult r = bind(c.units, c.args, c.flags, c.after);
    EXPECT_ENDED_ERR(r, c.status, c.out.empty() ? TextMatcher(testing::_) : TextMatcher(c.out),
                     c.err);
  }
}

// An argument of 128 characters or more may have been cut when read: its
// file is opened under the first 128, then the warning, then code -7.
TEST_F(JclpntTest, ArgumentOf128CharactersEndsTheRun) {
  for (const std::size_t len : {128, 130}) {
    SCOPED_TRACE(len);
    fresh_dir();
    const std::string name(len, 'f');
    const std::string opened = name.substr(0, 128);
    const ChildResult r = bind({1, 2, 6}, {"in", name});
    EXPECT_ENDED(r, 134,
                 "\n*** WARNING: FILE NAME \n    " + opened +
                     "\n*** TRUNCATED ON RECONSTRUCTED COMMAND LINE.\n" +
                     status_line("JCLPNT", -7));
    EXPECT_TRUE(file_exists(file(opened)));
    EXPECT_TRUE(file_exists(file("in")));
  }
}

// The rebuilt line holds 512 characters; what falls beyond is dropped, and
// an argument that does not fit ends the echo with the truncation warning.
// The run goes on in every case.
TEST_F(JclpntTest, LongCommandLines) {
  struct Case {
    const char* name;
    std::size_t prog;  // length of the program name
    std::vector<std::string> args;
    std::string out;  // after the first 4 characters, the program name
                      // stands for its length in "p"
    std::string log;
  };
  const std::string warning =
      "\n\n*** WARNING: RECONSTRUCTED COMMAND LINE TRUNCATED TO 512 CHARACTERS.\n";
  const std::vector<Case> cases = {
      {"fits, the ) dropped", 505, {"in", "out"}, "0** P(in,out\n", ""},
      {"second argument cut", 506, {"in", "out"}, "0** P(in,ou" + warning, ""},
      {"the , dropped, then no room", 509, {"in", "out"}, "0** P(in" + warning, ""},
      {"program name fills the line", 512, {"in"}, "0** P" + warning, ""},
      {"program name cut at 512", 600, {}, "0** P\n", ""},
      {"redirected, the ** just fits",
       490,
       {"in", "out", "log"},
       "",
       " ** P(in,out,output=log) **\n"},
      {"redirected, the ** dropped", 492, {"in", "out", "log"}, "", " ** P(in,out,output=log) \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    const std::string prog(c.prog, 'p');
    const std::string shown(std::min<std::size_t>(c.prog, 512), 'p');
    const auto expand = [&](std::string s) {
      const auto at = s.find('P');
      if (at != std::string::npos) s.replace(at, 1, shown);
      return s;
    };
    const ChildResult r = bind({1, 2, 6}, c.args, {}, {}, prog);
    EXPECT_ENDED(r, 0, expand(c.out));
    EXPECT_EQ(contents("log"), expand(c.log));
    // Every file is bound all the same: nf counts unit 6 and the record files.
    const std::size_t files = std::min<std::size_t>(c.args.size(), 2);
    EXPECT_EQ(state().substr(0, 4), "nf=" + std::to_string(1 + files));
  }
}

// ---------------------------------------------------------------------------
// The card deck: a program listing unit 5 with no file for it reads the next
// section of "Input_Cards".

// The work files of the card-deck step are never written through a
// symbolic link: a link there ends the run (status 2) with the layer's
// report, and the file it points to and the deck stay as they were.
TEST_F(JclpntTest, CardDeckWorkFileThatIsALink) {
  for (const char* work : {"Ftn_Unit_5", "Scratch"}) {
    SCOPED_TRACE(work);
    fresh_dir();
    write_file(file("Input_Cards"), "a\n*EOR\nb\n");
    write_file(file("precious"), "PRECIOUS");
    ASSERT_EQ(::symlink("precious", file(work).c_str()), 0);
    const ChildResult r = bind({5, 6}, {});
    EXPECT_ENDED_ERR(r, 2, "0** wavamp\n",
                     std::string("UNITIO: cannot open unit ") + (work[0] == 'F' ? "5" : "98") +
                         " on file \"" + work +
                         "\": it is a symbolic link, and this file is written only as a file of "
                         "its own (remove the link)\n");
    EXPECT_EQ(contents("precious"), "PRECIOUS");
    EXPECT_EQ(contents("Input_Cards"), "a\n*EOR\nb\n");
  }
}

TEST_F(JclpntTest, CardDeckStep) {
  struct Case {
    const char* name;
    std::optional<std::string> deck;  // "Input_Cards" before; none: missing
    std::optional<std::string> ftn_before, scratch_before;
    std::string ftn;  // "Ftn_Unit_5" afterwards, and what unit 5 reads
    std::string deck_after;
    std::optional<std::string> scratch_after;  // none: no such file
  };
  const std::string old = card("old") + card("old") + card("old");
  const std::vector<Case> cases = {
      {"*EOR separator",
       "a\nb\nc\n*EOR\nd\ne\n",
       {},
       {},
       card("a") + card("b") + card("c"),
       card("d") + card("e"),
       {}},
      {"+W 00 separator with text after it",
       "a\n+W 00 next\nd\n",
       {},
       {},
       card("a"),
       card("d"),
       {}},
      {"a second separator stays in the rest",
       "a\n*EOR\nb\n*EORX\nc\n",
       {},
       {},
       card("a"),
       card("b") + card("*EORX") + card("c"),
       {}},
      {"near-separators are cards",
       "+W 0\n*EO\n +W 00\n",
       {},
       {},
       card("+W 0") + card("*EO") + card(" +W 00"),
       "",
       ""},
      {"no separator", "a\nb\n", {}, {}, card("a") + card("b"), "", ""},
      {"no separator leaves Scratch as it was", "a\n", {}, "keep\n", card("a"), "", "keep\n"},
      {"long and short lines",
       std::string(100, 'x') + "\n0123456789\n*EOR\n",
       {},
       {},
       card(std::string(80, 'x')) + card("0123456789"),
       "",
       {}},
      {"separator first", "*EOR\nd\n", {}, {}, "", card("d"), {}},
      {"missing deck", {}, {}, {}, "", "", ""},
      {"separator last, a Scratch of an earlier run", "a\n*EOR\n", {}, old, card("a"), "", {}},
      {"longer work files of an earlier run", "a\n*EOR\nd\n", old, old, card("a"), card("d"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    if (c.deck) write_file(file("Input_Cards"), *c.deck);
    if (c.ftn_before) write_file(file("Ftn_Unit_5"), *c.ftn_before);
    if (c.scratch_before) write_file(file("Scratch"), *c.scratch_before);
    const ChildResult r = bind({5, 6}, {}, {}, [] {
      char text[80];
      while (unitio::read_line(5, text) == unitio::Io::ok) {
        unitio::write_line(6, std::string(text, 80));
      }
    });
    EXPECT_ENDED(r, 0, "0** wavamp\n" + c.ftn);
    EXPECT_EQ(contents("Ftn_Unit_5"), c.ftn);
    EXPECT_TRUE(file_exists(file("Input_Cards")));
    EXPECT_EQ(contents("Input_Cards"), c.deck_after);
    EXPECT_EQ(file_exists(file("Scratch")), c.scratch_after.has_value());
    if (c.scratch_after) {
      EXPECT_EQ(contents("Scratch"), *c.scratch_after);
    }
    EXPECT_EQ(state(), "nf=2 iua=5,6 iust=5:-1,6:-1 fd=5:3,6:4 stdout=1 mach=1,1");
  }
}

// Programs of one job share the deck: each takes the next section.
TEST_F(JclpntTest, CardDeckSectionsInTurn) {
  write_file(file("Input_Cards"), "a\n*EOR\nb\n+W 00\nc\n");
  const std::vector<std::string> sections = {card("a"), card("b"), card("c"), ""};
  for (const std::string& expected : sections) {
    SCOPED_TRACE(expected);
    const ChildResult r = bind({1, 5, 6}, {});
    EXPECT_ENDED(r, 0, testing::_);
    EXPECT_EQ(contents("Ftn_Unit_5"), expected);
  }
  EXPECT_EQ(contents("Input_Cards"), "");
}

}  // namespace
