// Directory test (with the real chkfldr, and with stand-ins that show how it
// is called) and the append-mode open. Each case runs in a child process in
// a directory of its own.
#include "jobenv/dirtst.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/unitio.h"

namespace {

using testsupport::ChildResult;
using testsupport::file_exists;
using testsupport::frames;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

std::string trimmed(const std::array<char, 128>& a) {
  std::size_t n = a.size();
  while (n > 0 && a[n - 1] == ' ') --n;
  return std::string(a.data(), n);
}

class DirtstTest : public ::testing::Test {
 protected:
  // `first` goes in front of the command search path.
  void search_path(const std::string& first) { setenv("PATH", (first + ":" + path_).c_str(), 1); }
  void SetUp() override { search_path(CHKFLDR_DIR); }
  void TearDown() override { setenv("PATH", path_.c_str(), 1); }

  void fresh_dir() { dir_ = std::make_unique<TempDir>(); }
  std::string file(const std::string& name) const { return dir_->file(name); }

  // dirtst on `arg` blank-filled to 128 characters, dirnam filled with X
  // before; the child writes "ldir lendir dirnam" to "result".
  ChildResult test(const std::string& arg) {
    std::string padded = arg;
    padded.resize(128, ' ');
    const std::string result = file("result");
    // The child inherits this working directory, which is what relative names such as "run7" are
    // resolved against.
    testsupport::ScopedChdir in_dir(dir_->path());
    return testsupport::run_child([&] {
      // Start values that no case expects together: a dirtst that set nothing would give "1 -1"
      // and 128 X, while the cases that leave dirnam alone expect ldir 0.
      bool ldir = true;
      std::int64_t lendir = -1;
      std::array<char, 128> dirnam;
      dirnam.fill('X');
      dirtst(padded, ldir, lendir, dirnam);
      write_file(result,
                 std::to_string(ldir) + " " + std::to_string(lendir) + " " + trimmed(dirnam));
    });
  }

  // Taken when the fixture is constructed, before SetUp changes PATH; empty if PATH is unset.
  std::string path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
};

TEST_F(DirtstTest, TellsDirectoriesFromOtherNames) {
  struct Case {
    const char* name;
    std::string arg;     // "@" stands for the working directory
    std::string result;  // ldir, lendir, dirnam ("@" as above)
  };
  const std::string untouched(128, 'X');
  // Fills the whole argument, so there is no trailing blank to mark its end and no room in dirnam
  // for the added slash.
  const std::string long_dir(128, 'd');
  // For a directory lendir counts the slash, so "run7" gives 5; for other names it is the length
  // without trailing blanks, so "file" gives 4.
  const std::vector<Case> cases = {
      {"relative directory", "run7", "1 5 run7/"},
      {"absolute directory", "@/run7", "1 @L @/run7/"},
      {"trailing slash kept single", "run7/", "1 5 run7/"},
      {"trailing blanks not passed", "run7      ", "1 5 run7/"},
      {"link to a directory", "lnk", "1 4 lnk/"},
      {"plain file", "file", "0 4 " + untouched},
      {"missing name", "missing", "0 7 " + untouched},
      {"a file below a directory", "run7/../file", "0 12 " + untouched},
      {"all blanks", "", "0 0 " + untouched},
      {"blanks and ; in the name", "a b;touch pwned", "1 16 a b;touch pwned/"},
      {"command substitution in the name", "$(touch pwned)", "1 15 $(touch pwned)/"},
      {"a name like an option", "-x", "1 3 -x/"},
      {"name of 128 characters: its line is cut", long_dir, "1 128 " + long_dir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    // Names with shell syntax exist as real directories, so they are found only if passed on
    // literally. If a shell acted on them, touch would create "pwned", whose absence is checked
    // below.
    for (const char* d : {"run7", "a b;touch pwned", "$(touch pwned)", "-x"}) {
      ASSERT_EQ(::mkdir(file(d).c_str(), 0755), 0) << d;
    }
    ASSERT_EQ(::mkdir(file(long_dir).c_str(), 0755), 0);
    ASSERT_EQ(::symlink("run7", file("lnk").c_str()), 0);
    write_file(file("file"), "text\n");

    // Fills in the placeholders. "@L" must go first, or the "@" pass would turn its first
    // character into the path. With a working directory /tmp/x, "1 @L @/run7/" becomes "1 12
    // /tmp/x/run7/": 11 characters and the slash.
    auto at = [&](std::string s) {
      const std::string abs = dir_->path() + "/run7";
      for (auto p = s.find("@L"); p != std::string::npos; p = s.find("@L")) {
        s.replace(p, 2, std::to_string(abs.size() + 1));
      }
      for (auto p = s.find('@'); p != std::string::npos; p = s.find('@', p + 1)) {
        s.replace(p, 1, dir_->path());
        // Moves to the last character inserted, so the search resumes behind the path and an "@"
        // inside it is not expanded again.
        p += dir_->path().size() - 1;
      }
      return s;
    };
    const ChildResult r = test(at(c.arg));
    EXPECT_ENDED(r, 0, "");
    EXPECT_EQ(read_file(file("result")), at(c.result));
    EXPECT_FALSE(file_exists(file(".tmp_dirtst")));
    EXPECT_FALSE(file_exists(file("pwned")));
  }
}

// Stand-ins for chkfldr show what dirtst hands over and how it takes the
// answer.
TEST_F(DirtstTest, HowChkfldrIsCalledAndRead) {
  struct Case {
    const char* name;
    std::string script;  // body of the stand-in, a shell script
    std::string arg;
    int status;
    std::string result;    // "" when the run ends inside dirtst
    std::string argv_log;  // what the stand-in saw, when it records it
  };
  const std::string untouched(128, 'X');
  const std::vector<Case> cases = {
      {"one argument, taken as it stands", "printf '%s\\n' \"$#\" \"$@\" > argv.log", " a  b * ;ls",
       0, "0 11 " + untouched, "2\n a  b * ;ls\n.tmp_dirtst\n"},
      {"only the first line is the name", "printf 'first/\\nsecond\\n' > \"$2\"", "x", 0,
       "1 6 first/", ""},
      {"an empty answer file ends the run", ": > \"$2\"", "x", unitio::kIoFailureStatus, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    TempDir bin;
    write_file(bin.file("chkfldr"), "#!/bin/sh\n" + c.script + "\n");
    // The script is found through PATH and must be executable to run.
    ASSERT_EQ(::chmod(bin.file("chkfldr").c_str(), 0755), 0);
    search_path(bin.path());
    const ChildResult r = test(c.arg);
    EXPECT_ENDED(r, c.status, testing::_);
    EXPECT_EQ(read_file(file("result")), c.result);
    EXPECT_EQ(read_file(file("argv.log")), c.argv_log);
    if (c.status != 0) {
      EXPECT_NE(r.err, "");
    }
  }
}

TEST_F(DirtstTest, OfappndOpensAtTheEnd) {
  struct Case {
    const char* name;
    std::int64_t unit;
    std::string filname;
    std::string format;
    std::optional<std::string> before;  // the file "f" before
    bool ok;                            // ios = 0 expected, else positive
    std::optional<std::string> after;   // "f" afterwards; none: no file
  };
  // The record 7 or the line "new" must follow the old content; an open at the start would lose or
  // overwrite it. For unit 6 the line must land in "f" and not on the child's standard output,
  // which is expected to be empty. The refused opens must also leave no file "f".
  const std::vector<Case> cases = {
      {"existing record file", 3, "f", "UNFORMATTED", frames({5}), true, frames({5, 7})},
      {"missing record file", 3, "f", "UNFORMATTED", {}, true, frames({7})},
      {"existing text file", 3, "f", "FORMATTED", "old\n", true, "old\nnew\n"},
      {"form in lower case, names with blanks", 3, "f    ", "formatted  ", "old\n", true,
       "old\nnew\n"},
      {"the standard output to a file", 6, "f", "FORMATTED", "old\n", true, "old\nnew\n"},
      {"directory that does not exist", 3, "nodir/f", "FORMATTED", {}, false, {}},
      {"unknown form", 3, "f", "BINARY", {}, false, {}},
      {"unit 0", 0, "f", "FORMATTED", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    if (c.before) write_file(file("f"), *c.before);
    const std::string result = file("result");
    testsupport::ScopedChdir in_dir(dir_->path());
    const ChildResult r = testsupport::run_child([&] {
      // An ios left unset would be reported as "negative", which no case accepts.
      std::int64_t ios = -1;
      ofappnd(c.unit, c.filname, c.format, ios);
      write_file(result, ios == 0 ? "0" : ios > 0 ? "positive" : "negative");
      if (ios != 0) return;
      // An exact comparison is enough here, since the one form given in lower case with blanks is
      // a text form and belongs in the other branch.
      if (c.format == "UNFORMATTED") {
        const std::int64_t w[] = {7};
        unitio::write_record(static_cast<int>(c.unit), w);
      } else {
        unitio::write_line(static_cast<int>(c.unit), "new");
      }
    });
    EXPECT_ENDED_ERR(r, 0, "", "");
    EXPECT_EQ(read_file(result), c.ok ? "0" : "positive");
    EXPECT_EQ(file_exists(file("f")), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(read_file(file("f")), *c.after);
    }
  }
}

}  // namespace
