// The tools' shared library: the option grammar on a table of command lines
// (with the messages a user reads), numbers at their limits, the start that
// answers --help anywhere and refuses before anything is created, the end
// whose listing write is checked, the byte order taken through the one open
// of the input (a named pipe whose writer is gone before the first read),
// and label bytes escaped for the terminal.
#include "toolkit.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/host.h"
#include "jobenv/unitio.h"

namespace {

using testsupport::run_child;
using testsupport::TempDir;

// The ids run from 1 to 7 and show up as digits in the expected strings below, so kLat appears as
// "3:" and kOut as "7:". Inserting an id in the middle shifts every expectation after it.
enum { kVerbose = 1, kLabels, kLat, kSize, kLm, kName, kOut };

// The bare entries, lm and name, are also accepted without dashes, as in lm=3. The entries lat and
// size are not bare, so lat=gauss and size=3 end in an error here. The last two entries are the
// library's own -b and -l, with ids from the library.
constexpr toolkit::Option kOptions[] = {
    {.id = kVerbose, .letter = 'v'},
    {.id = kLabels, .letter = 'h', .name = "labels"},
    {.id = kLat, .name = "lat", .value = true},
    {.id = kSize, .name = "size", .value = true},
    {.id = kLm, .name = "lm", .value = true, .bare = true},
    {.id = kName, .name = "name", .value = true, .bare = true},
    {.id = kOut, .letter = 'o', .value = true},
    toolkit::kByteOrderOptions[0],
    toolkit::kByteOrderOptions[1],
};

// The parse as one line: "id:value" per argument, or "error: message".
std::string parsed(std::vector<const char*> words) {
  // The parser takes the first word as the program's name and not as an operand, as main's argv
  // has it. Without this word the first argument of each case would be swallowed.
  words.insert(words.begin(), "tool");
  std::vector<toolkit::Arg> args;
  std::string why;
  // A refused command line yields only the message in why. The arguments gathered before the fault
  // are not shown, so {"f", "--lat"} gives the error and no "F:f".
  if (!toolkit::parse(kOptions, static_cast<int>(words.size()), words.data(), args, why)) {
    return "error: " + why;
  }
  std::string s;
  for (const toolkit::Arg& a : args) {
    if (!s.empty()) s += " ";
    // An option without a value still prints its colon, so -v becomes "1:" and cannot be mistaken
    // for an operand. An empty operand prints as "F:".
    s += (a.id == toolkit::kOperand ? std::string("F") : std::to_string(a.id)) + ":" +
         std::string(a.value);
  }
  return s;
}

TEST(Grammar, TableOfCommandLines) {
  // The two byte order ids belong to the library, so their text is built from the constants here
  // and the table holds no digits for them.
  const std::string b = std::to_string(toolkit::kBigEndian);
  const std::string l = std::to_string(toolkit::kLittleEndian);
  struct Case {
    std::vector<const char*> args;
    std::string want;
  };
  // In a cluster of letters, an option that takes a value ends the cluster and takes the rest of
  // the word: -vofile is -v followed by -o with "file", hence "1: 7:file". With nothing left in
  // the word, -o takes the next one, and at the end of the line that is an error. After the first
  // "--" each word is an operand, a second "--" included.
  const Case cases[] = {
      {{"in", "out"}, "F:in F:out"},
      {{"-v", "in"}, "1: F:in"},
      {{"in", "-v"}, "F:in 1:"},  // options anywhere
      {{"-vb", "in"}, "1: " + b + ": F:in"},
      {{"-vbl"}, "1: " + b + ": " + l + ":"},  // -b with -l is the tool's to refuse
      {{"--lat=gauss"}, "3:gauss"},
      {{"--lat", "gauss", "f"}, "3:gauss F:f"},
      {{"--lat", "-5"}, "3:-5"},  // a value may begin with "-"
      {{"--lat="}, "3:"},
      {{"--labels"}, "2:"},
      {{"-oout.rec", "-o", "x", "-vofile"}, "7:out.rec 7:x 1: 7:file"},
      {{"lm=3", "name=TEMP", "--lm=4", "--name", "Q"}, "5:3 6:TEMP 5:4 6:Q"},
      {{"lm=-1"}, "5:-1"},
      {{"--", "-v", "lm=3", "--"}, "F:-v F:lm=3 F:--"},
      {{"-", "./-v", "a.b=c", "/x=y", "=z"}, "F:- F:./-v F:a.b=c F:/x=y F:=z"},
      {{""}, "F:"},
      // Faults: what the user reads after "tool: ".
      {{"-x", "f"},
       "error: unknown option \"-x\" (a file whose name begins with \"-\" is named ./-x)"},
      {{"-vx"},
       "error: unknown option \"-x\" in \"-vx\" (a file whose name begins with \"-\" is named "
       "./-vx)"},
      {{"--frob=1"}, "error: unknown option \"--frob\" in \"--frob=1\""},
      {{"--la=gauss"}, "error: unknown option \"--la\" in \"--la=gauss\""},
      {{"--bogus"}, "error: unknown option \"--bogus\""},
      {{"size=3"},
       "error: unknown option \"size=3\" (a file whose name holds \"=\" is named ./size=3)"},
      {{"lat=gauss"},
       "error: unknown option \"lat=gauss\" (a file whose name holds \"=\" is named "
       "./lat=gauss)"},
      {{"f", "--lat"}, "error: option --lat needs a value (--lat=VALUE or --lat VALUE)"},
      {{"-o"}, "error: option -o needs a value"},
      {{"--labels=yes"}, "error: option --labels takes no value (\"--labels=yes\")"},
  };
  for (const Case& c : cases) {
    std::string line;
    // Each word is quoted in the failure message so that an empty argument or one with blanks can
    // be seen.
    for (const char* a : c.args) line += std::string(" '") + a + "'";
    EXPECT_EQ(parsed(c.args), c.want) << "tool" << line;
  }
}

// A tool of --name=value options only takes "lat=gauss" for a slip, not
// for the name of a file to create; other words with "=" are file names.
TEST(Grammar, SettingsOfAToolWithoutThem) {
  // No entry is bare here, and that changes how a word with "=" is read. With kOptions size=3 is
  // an unknown option, while here it is a file name, because only names in this table, lat and
  // double, are taken for a slip. A leading "./" or an earlier "--" makes even lat=gauss a file
  // name.
  constexpr toolkit::Option kLong[] = {{.id = kVerbose, .name = "double"},
                                       {.id = kLat, .name = "lat", .value = true}};
  const struct {
    std::vector<const char*> args;
    std::string want;
  } cases[] = {
      {{"in", "lat=gauss"}, "error: \"lat=gauss\" is not a file name: did you mean --lat=gauss?"},
      {{"double=yes"}, "error: \"double=yes\" is not a file name: did you mean --double?"},
      {{"size=3", "a.b=c"}, "F:size=3 F:a.b=c"},
      {{"--", "lat=gauss"}, "F:lat=gauss"},
      {{"./lat=gauss"}, "F:./lat=gauss"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> words = c.args;
    words.insert(words.begin(), "tool");
    std::vector<toolkit::Arg> args;
    // The text starts as a failure and is cleared once the parse succeeds, so a failed parse only
    // has to append its reason.
    std::string why, got = "error: ";
    if (toolkit::parse(kLong, static_cast<int>(words.size()), words.data(), args, why)) {
      got.clear();
      for (const toolkit::Arg& a : args) {
        if (!got.empty()) got += ' ';
        // The kind is enough here, F for an operand and O for an option, since the cases turn on
        // whether a word is taken as a file name.
        got += a.id == toolkit::kOperand ? 'F' : 'O';
        got += ':';
        got += a.value;
      }
    } else {
      got += why;
    }
    EXPECT_EQ(got, c.want) << c.args[0];
  }
}

TEST(Grammar, Numbers) {
  constexpr std::int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  struct Case {
    const char* text;
    std::int64_t lo, hi;
    bool ok;
    std::int64_t v;
  };
  // Both bounds are inclusive: 10 passes in 0 to 10 and 11 does not. One leading sign is allowed,
  // but no blanks, exponent or hexadecimal prefix. The two ends of the 64-bit range must parse
  // exactly, and one more than the largest must be refused rather than wrapped or clamped.
  const Case cases[] = {
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"+7", 0, 10, true, 7},
      {"-1", -1, 10, true, -1},
      {"11", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},
      {"9223372036854775807", kMin, kMax, true, kMax},
      {"-9223372036854775808", kMin, kMax, true, kMin},
      {"9223372036854775808", kMin, kMax, false, 0},  // overflow
      {"99999999999999999999999", kMin, kMax, false, 0},
      {"", 0, 10, false, 0},
      {"+", 0, 10, false, 0},
      {"++1", 0, 10, false, 0},
      {"+-1", -5, 10, false, 0},
      {" 1", 0, 10, false, 0},
      {"1 ", 0, 10, false, 0},
      {"1e3", 0, 5000, false, 0},
      {"0x10", 0, 100, false, 0},
  };
  for (const Case& c : cases) {
    // Reset for each case, because a refused text is expected to leave the 0 set here. A value
    // carried over from the case before would hide or fake a change.
    std::int64_t v = 0;
    EXPECT_EQ(toolkit::parse_integer(c.text, c.lo, c.hi, v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.v) << '"' << c.text << '"';
  }
  double x = 0;
  EXPECT_TRUE(toolkit::parse_real("-2.5e3", x));
  EXPECT_EQ(x, -2500.0);
  EXPECT_TRUE(toolkit::parse_real("+0.1", x));
  // An exact comparison holds because the parser must give the same nearest double as the compiler
  // does for the literal 0.1.
  EXPECT_EQ(x, 0.1);
  for (const char* bad : {"", "1,5", "inf", "nan", "1e999", "--1", "abc", "1.0x"}) {
    // The 7 is a marker that none of these texts could produce, so finding it afterwards shows
    // that a refused number leaves the caller's variable alone. The text 1e999 is well formed but
    // too large for a double, and is refused too.
    x = 7;
    EXPECT_FALSE(toolkit::parse_real(bad, x)) << '"' << bad << '"';
    EXPECT_EQ(x, 7);
  }
}

TEST(Grammar, Ranges) {
  constexpr std::int64_t kMax = INT64_MAX;
  struct Case {
    const char* text;
    std::int64_t lo, hi;
    bool ok;
    std::int64_t first, last;
  };
  // A "-" at the start is a sign and the next one separates, so "-2-3" is -2 to 3. With nothing
  // after the separator the range runs to hi, so "3-" ends at kMax. A reversed range such as "5-3"
  // is refused, not swapped, and an end too large for 64 bits is refused, not cut to hi.
  const Case cases[] = {
      {"3", 1, kMax, true, 3, 3},
      {"3-5", 1, kMax, true, 3, 5},
      {"3-", 1, kMax, true, 3, kMax},
      {"5-5", 1, kMax, true, 5, 5},
      {"-2-3", -5, 5, true, -2, 3},
      {"9223372036854775800-9223372036854775807", 0, kMax, true, 9223372036854775800, kMax},
      {"5-3", 1, kMax, false, 0, 0},
      {"0", 1, kMax, false, 0, 0},
      {"-2", 1, kMax, false, 0, 0},
      {"", 1, kMax, false, 0, 0},
      {"-", 1, kMax, false, 0, 0},
      {"a", 1, kMax, false, 0, 0},
      {"1-2-3", 1, kMax, false, 0, 0},
      {"1-99999999999999999999", 1, kMax, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Neither end may be stored when the text is refused: "1-2-3" starts with a good number, yet
    // first must still be 0.
    std::int64_t first = 0, last = 0;
    EXPECT_EQ(toolkit::parse_range(c.text, c.lo, c.hi, first, last), c.ok) << c.text;
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(last, c.last) << c.text;
  }
}

// The help text expected below is the usage line, a line break and then the description. The usage
// string therefore has no line break of its own, while the description brings one.
constexpr toolkit::Tool kTool{{"tool", "usage: tool [-v] [-b|-l] FILE", "Does things.\n", false},
                              kOptions};

// start() in a child, in a fresh directory; the arguments parsed are
// printed one a line, then the run stops.
testsupport::ChildResult start_in(const TempDir& dir, std::vector<const char*> words) {
  words.insert(words.begin(), "tool");
  // The list ends in a null pointer like main's argv, and the count passed below leaves it out:
  // for --help the vector holds three entries and the count is 2.
  words.push_back(nullptr);
  // A child is needed because start and finish can end the process, which would otherwise take the
  // test program with it. The change of directory also stays in the child.
  return run_child([&] {
    testsupport::ScopedChdir here(dir.path());
    for (const toolkit::Arg& a :
         toolkit::start(kTool, static_cast<int>(words.size()) - 1, words.data())) {
      toolkit::say(std::to_string(a.id) + " " + std::string(a.value));
    }
    toolkit::finish(toolkit::kOk);
  });
}

TEST(Start, HelpAndVersionWhereverTheyStand) {
  TempDir dir;
  // The same text is expected wherever --help stands, on standard output, with status 0 and
  // nothing on standard error.
  const std::string help = "usage: tool [-v] [-b|-l] FILE\nDoes things.\n";
  EXPECT_ENDED_ERR(start_in(dir, {"--help"}), 0, help, "");
  EXPECT_ENDED_ERR(start_in(dir, {"in", "out", "--help"}), 0, help, "");
  EXPECT_ENDED_ERR(start_in(dir, {"-x", "--help"}), 0, help, "");  // help before the fault
  EXPECT_ENDED_ERR(start_in(dir, {"in", "--version"}), 0, testing::StartsWith("tool (wavamp) "),
                   "");
  // -h is an option of this tool; after "--" everything is a file name.
  EXPECT_ENDED_ERR(start_in(dir, {"-h", "--", "--help"}), 0, "2 \n-1 --help\n", "");
  // The word after "--" was taken as a file name, and parsing alone must not create that file.
  EXPECT_FALSE(testsupport::file_exists(dir.file("--help")));
}

TEST(Start, FaultsEndWithTheUsageLineAndNothingCreated) {
  TempDir dir;
  // The good operand stands before the fault, so this catches a start that acts on operands while
  // it is still reading the line. The message and the usage line go to standard error, and
  // standard output stays empty.
  EXPECT_ENDED_ERR(start_in(dir, {"out.rec", "-q"}), 2, "",
                   "tool: unknown option \"-q\" (a file whose name begins with \"-\" is named "
                   "./-q)\nusage: tool [-v] [-b|-l] FILE\n");
  EXPECT_ENDED_ERR(start_in(dir, {"--lat"}), 2, "",
                   "tool: option --lat needs a value (--lat=VALUE or --lat VALUE)\n"
                   "usage: tool [-v] [-b|-l] FILE\n");
  EXPECT_FALSE(testsupport::file_exists(dir.file("out.rec")));
}

TEST(Ends, StatusesAndTheListingWriteChecked) {
  // A line said before the failure still reaches standard output, and the status is the one passed
  // to fail, here 1. A call of fail without a status ends with 2, as a later test shows.
  EXPECT_CHILD_ERR(1, "a line\n", "tool: 2 records left out\n", [] {
    toolkit::say("a line");
    toolkit::fail("2 records left out", toolkit::kIncomplete);
  });
  EXPECT_CHILD_ERR(2, "", "tool: no file\n", [] { toolkit::usage_error("no file"); });
  // The listing on a full disk: the write's failure is found at the end and
  // the status is 2, whatever the tool meant to end with.
  for (int status : {toolkit::kOk, toolkit::kIncomplete}) {
    const auto r = run_child([status] {
      // On Linux /dev/full opens normally and refuses each write with ENOSPC. Putting it in place
      // of descriptor 1 gives a full disk without filling one.
      const int fd = ::open("/dev/full", O_WRONLY);
      ::dup2(fd, 1);
      toolkit::say("lost");
      toolkit::finish(status);
    });
    // For kIncomplete this means that the 1 the tool asked for gives way to 2, so a lost listing
    // is not reported as a run with some records left out.
    EXPECT_EQ(r.shell_status(), 2) << status;
    EXPECT_THAT(r.err, testing::HasSubstr("No space left on device")) << status;
  }
}

// One record of two words (1 and 2) framed in the given byte order.
std::string one_record(bool big) {
  std::string s;
  const auto put32 = [&](std::uint32_t v) {
    // The shift picks which byte goes out first. For the length 16, big-endian starts at shift 24
    // and gives 00 00 00 10, while little-endian starts at shift 0 and gives 10 00 00 00. The cast
    // keeps the low eight bits.
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i));
  };
  const auto put64 = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) s += static_cast<char>(v >> (big ? 56 - 8 * i : 8 * i));
  };
  // The length counts the data only, two words of 8 bytes, and is repeated after them, so one
  // record takes 4 + 16 + 4 = 24 bytes. Both copies must agree with the data.
  put32(16);
  put64(1);
  put64(2);
  put32(16);
  return s;
}

// open_record_input on `path`, then the record read and printed as
// "ORDER, WHY: W1 W2".
void read_and_say(const std::string& path, char forced) {
  // The order is settled on unit 1 when it is opened, and the read below uses the same unit, so a
  // wrong order would show as a failed read or wrong words. A forced value of 0 leaves the choice
  // to the library.
  const toolkit::InputOrder o = toolkit::open_record_input(1, path, forced);
  std::array<std::int64_t, 2> w{};
  const unitio::Io io = unitio::read_record(1, w);
  toolkit::say(std::string(o.name()) + ", " + std::string(o.why) + ": " +
               (io == unitio::Io::ok ? std::to_string(w[0]) + " " + std::to_string(w[1])
                                     : std::string(io == unitio::Io::end ? "end" : "error")));
  // The run asks for kOk even after a failed read. The case with junk.rec relies on this: it
  // expects status 2 all the same, so the failure has to be remembered until the end.
  toolkit::finish(toolkit::kOk);
}

TEST(ByteOrder, FoundForcedOrFromTheEnvironment) {
  TempDir dir;
  testsupport::write_file(dir.file("big.rec"), one_record(true));
  testsupport::write_file(dir.file("little.rec"), one_record(false));
  testsupport::write_file(dir.file("empty.rec"), "");
  testsupport::write_file(dir.file("junk.rec"), "abcdefgh");
  // An empty or unreadable first field falls back to the host's order, so the expected text has to
  // follow the machine the test runs on.
  const std::string host = host::kLittleEndian ? "little-endian" : "big-endian";
  struct Case {
    std::string file;
    char forced;
    std::string want;
    int status;  // a read that failed never ends the run with 0
  };
  // In junk.rec the bytes "abcd" read as a length give more than 1.6 billion in either order, far
  // beyond a file of 8 bytes, so neither order fits. An empty file is no fault: it reads as an
  // end, with status 0.
  const Case cases[] = {
      {"big.rec", 0, "big-endian, found from the first length field: 1 2\n", 0},
      {"little.rec", 0, "little-endian, found from the first length field: 1 2\n", 0},
      {"little.rec", 'l', "little-endian, from -l: 1 2\n", 0},
      {"big.rec", 'b', "big-endian, from -b: 1 2\n", 0},
      {"little.rec", 'b', "", 1},  // refused, the option named (below)
      {"empty.rec", 0, host + ", the host's order (an empty file): end\n", 0},
      {"junk.rec", 0,
       host + ", the host's order (the first length field fits neither order): error\n", 2},
  };
  for (const Case& c : cases) {
    EXPECT_CHILD(c.status, c.want, [&] { read_and_say(dir.file(c.file), c.forced); }) << c.file;
  }
  // Only the end of the message is compared, as the path before it differs from run to run.
  EXPECT_CHILD_ERR(1, "",
                   testing::EndsWith("little.rec: its first length field fits little-endian, "
                                     "not big-endian as -b says: drop -b (or give -l)\n"),
                   [&] { read_and_say(dir.file("little.rec"), 'b'); });
  // The first field of big.rec would give the same order by itself. The reason in the text is what
  // shows that the environment setting comes before detection.
  EXPECT_CHILD(0, "big-endian, from GFORTRAN_CONVERT_UNIT: 1 2\n", [&] {
    ::setenv("GFORTRAN_CONVERT_UNIT", "big_endian", 1);
    // The setting is loaded after the variable is set and before the input is opened. The variable
    // is set in the child, so the other cases do not see it.
    unitio::load_convert_setting();
    read_and_say(dir.file("big.rec"), 0);
  });
  // A missing input: the tool's refusal in its words, and no file made.
  EXPECT_CHILD_ERR(2, "", "tool: " + dir.file("missing.rec") + ": No such file or directory\n",
                   [&] { read_and_say(dir.file("missing.rec"), 0); });
  EXPECT_FALSE(testsupport::file_exists(dir.file("missing.rec")));
}

// A named pipe whose writer writes the whole file and goes before the
// reader's first byte: a probe that opened the pipe apart from the read
// would leave the read's own open waiting for a writer that never comes.
TEST(ByteOrder, NamedPipeOpenedOnce) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.rec");
  for (bool big : {false, true}) {
    // The same name serves both rounds, so the pipe must be unlinked at the end of each one or
    // this call would fail in the second.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
      // This open waits until a reader opens the pipe, so the writer cannot finish before the
      // child below has started.
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      // Two records make 48 bytes, few enough for the pipe to hold them all at once. The writer
      // can therefore write and leave without waiting for the reader to take anything.
      const std::string bytes = one_record(big) + one_record(big);
      // The forked copy leaves through _exit so that it does not run the test program's exit
      // handlers or flush its buffers a second time.
      _exit(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())
                ? 0
                : 1);
    }
    const std::string want =
        std::string(big ? "big" : "little") + "-endian, found from the first length field: 1 2\n";
    EXPECT_CHILD(0, want, [&] {
      ::alarm(20);  // a hang ends the child (SIGALRM) rather than the test
      read_and_say(fifo, 0);
    });
    int ws = 0;
    ::waitpid(writer, &ws, 0);
    // This tells a reader's fault from a writer's: a writer stopped by a signal, or one whose open
    // or write failed, fails the test here.
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    ::unlink(fifo.c_str());
  }
}

TEST(Labels, BytesShownForTheTerminal) {
  struct Case {
    std::string bytes, want;
  };
  // A backslash is doubled so that escaped bytes cannot be confused with text that looks like an
  // escape. The string with a zero byte is given its length, 3, since a C string would stop after
  // "A". The literal "\xc2\x9b" is split from "31m" because the digits would otherwise be read as
  // part of the hexadecimal escape.
  const Case cases[] = {
      {"TEMP", "TEMP"},
      {"a b~", "a b~"},
      {std::string("A\0B", 3), "A\\x00B"},
      {"\x1b[2J", "\\x1b[2J"},
      {"\x7f\t\n", "\\x7f\\x09\\x0a"},
      {"a\\b", "a\\\\b"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},            // UTF-8 é as it is
      {"\xe2\x82\xac", "\xe2\x82\xac"},          // €
      {"\xf0\x9f\x8c\x8d", "\xf0\x9f\x8c\x8d"},  // a 4-byte character
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},                             // C1 CSI: a terminal control
      {"\xe9t\xe9", "\\xe9t\\xe9"},                  // Latin-1, not UTF-8
      {"\xc3", "\\xc3"},                             // cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},           // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const Case& c : cases) EXPECT_EQ(toolkit::shown(c.bytes), c.want) << c.want;
  std::int64_t word = 0;
  // Three bytes and five blanks fill the word's 8 bytes exactly.
  std::memcpy(&word, "AB\x1b     ", 8);
  // The trailing blanks go, but the escape byte stays raw: word_text does not escape, so text
  // meant for a terminal still has to pass through shown.
  EXPECT_EQ(toolkit::word_text(word), "AB\x1b");
}

// ---------------------------------------------------------------------------
// The output written aside: each case in a child in a fresh directory,
// what it says and the files there afterwards ("NAME=BYTES MODE", links as
// "NAME->TARGET").

std::string listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  // The order in which readdir gives names is not specified, so they are sorted to make the
  // listing comparable with a fixed string.
  std::sort(names.begin(), names.end());
  std::string s;
  for (const std::string& n : names) {
    const std::string path = dir + "/" + n;
    struct stat st {};
    ::lstat(path.c_str(), &st);
    if (!s.empty()) s += " ";
    // Links are told apart first, from lstat, which does not follow them. Otherwise link.rec would
    // be listed with the bytes and mode of out.rec, and a link replaced by a plain file would go
    // unnoticed.
    if (S_ISLNK(st.st_mode)) {
      // The zeroed buffer, with one byte held back from readlink, supplies the terminator that
      // readlink does not write.
      char to[256] = {};
      ::readlink(path.c_str(), to, sizeof to - 1);
      s += n + "->" + to;
    } else {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 0777));
      s += n + "=" + testsupport::read_file(path) + " " + mode;
    }
  }
  return s;
}

// One record of two words: a record file by its first length field.
const std::string kRecord = one_record(false);

constexpr toolkit::Tool kOutTool{{"tool", "usage: tool OUT", "", true}, {}};

// In `dir`: check `name` (input "in.rec"), create, write "new", commit.
void write_new(const std::string& name, bool force) {
  const char* argv[] = {"tool", nullptr};
  toolkit::start(kOutTool, 1, argv);
  toolkit::Output out;
  // The check comes before create so that a refusal leaves the directory as it was. The call to
  // fail ends the process, so nothing below runs after a refusal.
  if (const std::string why = out.check(name, "in.rec", force, toolkit::kRecordFileKind);
      !why.empty()) {
    toolkit::fail(why);
  }
  if (const std::string why = out.create(false); !why.empty()) toolkit::fail(why);
  // The bytes go to the path the output hands out, not to the name asked for. That name keeps its
  // old content until the commit.
  testsupport::write_file(out.path(), "new");
  if (const std::string why = out.commit(); !why.empty()) toolkit::fail(why);
  toolkit::finish(toolkit::kOk);
}

TEST(Output, ReplacedWholeOrRefusedBeforeAnythingIsRead) {
  struct Case {
    std::string setup;  // files made first: "name" a record file, "name:text" a text file
    std::string name;
    bool force;
    int status;
    std::string err, after;
  };
  const std::string r = kRecord;
  // A file that is replaced keeps its mode, 640 here, while a new one gets 644, which is 666 less
  // the umask 022. An empty file counts as replaceable without force. Force overrides only the
  // check of the content: a read-only target and the input itself are still refused. A link stays
  // a link and the file it names is replaced or made.
  const Case cases[] = {
      {"", "out.rec", false, 0, "", "in.rec=" + r + " 644 out.rec=new 644"},
      {"out.rec", "out.rec", false, 0, "", "in.rec=" + r + " 644 out.rec=new 640"},
      {"empty.rec:", "empty.rec", false, 0, "", "empty.rec=new 640 in.rec=" + r + " 644"},
      {"notes:hello", "notes", false, 2,
       "tool: notes: exists and is not a record file (its first length field fits neither byte "
       "order); it is left as it is (--force replaces it)\n",
       "in.rec=" + r + " 644 notes=hello 640"},
      {"notes:hello", "notes", true, 0, "", "in.rec=" + r + " 644 notes=new 640"},
      {"ro.rec", "ro.rec", true, 2,
       "tool: ro.rec: cannot be replaced: Permission denied (the file is read-only)\n",
       "in.rec=" + r + " 644 ro.rec=" + r + " 444"},
      {"", "in.rec", true, 2, "tool: in.rec: is the input file; the output must be another file\n",
       "in.rec=" + r + " 644"},
      {"link", "link.rec", false, 0, "", "in.rec=" + r + " 644 link.rec->out.rec out.rec=new 640"},
      {"", "dangling", false, 0, "", "dangling->made.rec in.rec=" + r + " 644 made.rec=new 644"},
      {"", "no/out.rec", false, 2,
       "tool: no/out.rec: cannot write in no: No such file or directory\n", "in.rec=" + r + " 644"},
      {"", "a\x1b.rec/", false, 2, "tool: a\\x1b.rec/: names a directory, not a file\n",
       "in.rec=" + r + " 644"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testsupport::write_file(dir.file("in.rec"), r);
    ::chmod(dir.file("in.rec").c_str(), 0644);
    const std::string setup = c.setup;
    if (setup == "link") {
      testsupport::write_file(dir.file("out.rec"), r);
      ::chmod(dir.file("out.rec").c_str(), 0640);
      ::symlink("out.rec", dir.file("link.rec").c_str());
    } else if (const auto colon = setup.find(':'); colon != std::string::npos) {
      // The text after the colon becomes the content, so "empty.rec:" makes an empty file. The
      // mode 640 differs from the 644 of a new file, which makes a mode that was not kept visible
      // in the listing.
      testsupport::write_file(dir.file(setup.substr(0, colon)), setup.substr(colon + 1));
      ::chmod(dir.file(setup.substr(0, colon)).c_str(), 0640);
    } else if (!setup.empty()) {
      testsupport::write_file(dir.file(setup), r);
      ::chmod(dir.file(setup).c_str(), setup == "ro.rec" ? 0444 : 0640);
    }
    // This link is chosen by the output's name, as its case has no setup. Its target does not
    // exist yet, and the listing expects made.rec to appear with the link kept.
    if (c.name == "dangling") ::symlink("made.rec", dir.file("dangling").c_str());
    const auto res = run_child([&] {
      ::umask(022);
      // The names are relative to the fresh directory, so the messages can be compared whole,
      // without the directory's changing path.
      testsupport::ScopedChdir here(dir.path());
      write_new(c.name, c.force);
    });
    EXPECT_ENDED_ERR(res, c.status, "", c.err) << c.name;
    EXPECT_EQ(listing(dir.path()), c.after) << c.name;
  }
}

// Every end but the commit takes the temporary file with it: a failure, a
// signal, an abort, the layer's end after a failed record write.
TEST(Output, EveryEndButTheCommitRemovesTheTemporary) {
  struct Case {
    const char* what;
    int status;
    void (*end)();
  };
  // The signal cases expect the status a shell would report, 128 plus the signal's number, so
  // SIGTERM gives 143. Cleaning up must not turn such an end into an ordinary failure.
  const Case cases[] = {
      {"fail", 2, [] { toolkit::fail("gave up"); }},
      {"finish", 1, [] { toolkit::finish(toolkit::kIncomplete); }},
      {"SIGTERM", 128 + SIGTERM, [] { ::raise(SIGTERM); }},
      {"SIGINT", 128 + SIGINT, [] { ::raise(SIGINT); }},
      {"SIGHUP", 128 + SIGHUP, [] { ::raise(SIGHUP); }},
      {"SIGPIPE", 128 + SIGPIPE, [] { ::raise(SIGPIPE); }},
      {"abort", 128 + SIGABRT, [] { std::abort(); }},
      {"the layer's abort", 2,
       [] {
         // Sets the status with which the layer's abort ends the run, which is the 2 this case
         // expects. The plain abort case above makes no such call and expects the signal's status.
         toolkit::end_aborts_with(toolkit::kFailure);
         unitio::abort_run();
       }},
      {"the layer's failure", 2, [] { unitio::fail_run("UNITIO: a write failed"); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testsupport::write_file(dir.file("out.rec"), kRecord);
    ::chmod(dir.file("out.rec").c_str(), 0644);
    const auto res = run_child([&] {
      testsupport::ScopedChdir here(dir.path());
      const char* argv[] = {"tool", nullptr};
      toolkit::start(kOutTool, 1, argv);
      toolkit::Output out;
      // The temporary's name begins with a dot, the target's name and the tool's name, with no
      // directory before it, so it lies beside the target. A leftover would therefore show in the
      // listing below.
      if (!out.check("out.rec", "", false, toolkit::kRecordFileKind).empty() ||
          !out.create(false).empty() || out.path().find(".out.rec.tool-") != 0) {
        // Status 99 means the setup failed and 98 that the end under test returned. No case
        // expects either, so both show as a failure.
        std::_Exit(99);
      }
      testsupport::write_file(out.path(), "partial");
      c.end();
      std::_Exit(98);
    });
    EXPECT_EQ(res.shell_status(), c.status) << c.what;
    // One comparison checks two things: the old record is still there whole with its mode, and no
    // other name is left in the directory.
    EXPECT_EQ(listing(dir.path()), "out.rec=" + kRecord + " 644") << c.what;
  }
}

// A device is written directly, every write checked.
TEST(Output, DevicesWrittenDirectly) {
  struct Case {
    const char* dev;
    int status;
    const char *out, *err;
  };
  const Case cases[] = {
      {"/dev/null", 0, "", ""},
      {"/dev/full", 2, "", "tool: /dev/full: cannot write: No space left on device\n"},
  };
  for (const Case& c : cases) {
    EXPECT_CHILD_ERR(c.status, c.out, c.err, [&] {
      const char* argv[] = {"tool", nullptr};
      toolkit::start(kOutTool, 1, argv);
      toolkit::Output out;
      // For a device, check must succeed without force and report direct writing, and create must
      // succeed. For /dev/full the expected status is 2 and not 99, so the full device has to be
      // reported after these steps, not by them.
      if (!out.check(c.dev, "", false, toolkit::kRecordFileKind).empty() || !out.direct() ||
          !out.create(false).empty()) {
        std::_Exit(99);
      }
      testsupport::write_file(out.path(), "bytes");
      if (const std::string why = out.commit(); !why.empty()) toolkit::fail(why);
      toolkit::finish(toolkit::kOk);
    }) << c.dev;
  }
}

}  // namespace
