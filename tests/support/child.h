// Test helpers: a temporary directory, a body run in a child process whose
// standard output, standard error and exit status are collected, the check
// of what it did (EXPECT_CHILD), and the bytes the run writes that tests
// compare with (the status line of xit, a file of one-word records).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at
// the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Changes the working directory for the scope.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string old_;
};

struct ChildResult {
  int wait_status = 0;  // as waitpid() gives it
  std::string out;      // what the child wrote on its standard output
  std::string err;      // and on its standard error
  // The status a shell reports: the exit code, or 128 + the signal number.
  int shell_status() const;
};

// Forks; the child resets the unit I/O layer (units 5 and 6 on fresh
// standard streams), runs `body` with its standard output and error
// captured and, if `body` returns, ends through unitio::stop_run().
ChildResult run_child(const std::function<void()>& body);

// Whole contents of a file ("" when it cannot be read), and writing one.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// What a child must have done: ended with `status` (as a shell reports it)
// and written what `out` and `err` match on its standard output (the
// listing) and standard error. A string matches itself only; testing::_
// matches anything. On a mismatch the message shows each part that differs,
// expected against actual, and what the child wrote in any case. The
// macros below call it through EXPECT_PRED_FORMAT4, which passes the texts
// of the arguments first.
using TextMatcher = testing::Matcher<const std::string&>;
testing::AssertionResult child_ended(const char*, const char*, const char*, const char*,
                                     const ChildResult& r, int status, const TextMatcher& out,
                                     const TextMatcher& err);

// The status line xit("NAME", code) writes on the listing, with its newline:
// "0--------  END  NAME    " and 72 dashes, or the star form for a negative
// code, then the code in 8 columns ("********" when it does not fit).
std::string status_line(const std::string& name, std::int64_t code);

// A record file of one-word records as the unit layer frames them on a
// little-endian host: per word a length field of 8, the word, the length.
std::string frames(std::initializer_list<std::int64_t> words);

}  // namespace testsupport

// Runs the body (the last arguments: a callable, commas and all) in a child
// through run_child() and checks its status and listing, or its status,
// listing and standard error.
#define EXPECT_CHILD(status, out, ...) EXPECT_CHILD_ERR(status, out, ::testing::_, __VA_ARGS__)
#define EXPECT_CHILD_ERR(status, out, err, ...)                                                  \
  EXPECT_PRED_FORMAT4(::testsupport::child_ended, ::testsupport::run_child(__VA_ARGS__), status, \
                      out, err)
// The same checks on a child that has run already; ASSERT_ENDED ends the
// test when they fail.
#define EXPECT_ENDED(result, status, out) EXPECT_ENDED_ERR(result, status, out, ::testing::_)
#define EXPECT_ENDED_ERR(result, status, out, err) \
  EXPECT_PRED_FORMAT4(::testsupport::child_ended, result, status, out, err)
#define ASSERT_ENDED(result, status, out) \
  ASSERT_PRED_FORMAT4(::testsupport::child_ended, result, status, out, ::testing::_)
