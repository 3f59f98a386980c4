// Temporary directories and child processes for tests.
#include "child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"

namespace testsupport {

// Gives tests scratch directories, child processes and expected bytes to compare with. run_child
// puts a child's standard output and error into files of its own TempDir, waits, and reads both
// back into a ChildResult before the directory goes. child_ended then holds that result against a
// status and two matchers, building a message only on a mismatch. The two scope classes undo their
// change in the destructor, so a ScopedChdir into a TempDir should be declared after it and is
// then undone first.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wavamp-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so the path is kept only after the call.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  old_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

// Abort is signal 6 on Linux, so an aborted child gives 128 + 6 = 134. A status that is neither an
// exit nor a signal gives -1.
int ChildResult::shell_status() const {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A directory counts as well; a link whose target is gone does not.
bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

ChildResult run_child(const std::function<void()>& body) {
  TempDir dir;
  const std::string out_path = dir.file("stdout");
  const std::string err_path = dir.file("stderr");
  // Text still in the stdio buffers would be copied by fork and could come out twice, once from
  // each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and buffers inherited from the parent.
    if (o < 0 || e < 0) _exit(120);
    dup2(o, 1);
    dup2(e, 2);
    close(o);
    close(e);
    // This follows the dup2 calls so that the I/O layer starts on the captured streams.
    unitio::reset_for_tests();
    body();
    unitio::stop_run();
  }
  ChildResult r;
  // Only a signal may interrupt the wait; any other failure (ECHILD: the
  // child is not ours to wait for, or was reaped elsewhere) ends the test
  // with the reason instead of waiting for ever.
  while (waitpid(pid, &r.wait_status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error(std::string("waitpid for the child failed: ") +
                               std::strerror(errno));
    }
  }
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

namespace {

// One part of what the child did, when it does not match: expected, actual.
void describe_mismatch(testing::AssertionResult& failure, const char* part, const TextMatcher& want,
                       const std::string& got) {
  std::ostringstream expected;
  want.DescribeTo(&expected);
  failure << "\n"
          << part << " expected: " << expected.str() << "\n"
          << part << "   actual: " << testing::PrintToString(got);
}

}  // namespace

testing::AssertionResult child_ended(const char*, const char*, const char*, const char*,
                                     const ChildResult& r, int status, const TextMatcher& out,
                                     const TextMatcher& err) {
  const bool status_ok = r.shell_status() == status;
  const bool out_ok = out.Matches(r.out);
  const bool err_ok = err.Matches(r.err);
  if (status_ok && out_ok && err_ok) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "the child did not end as expected";
  if (!status_ok) {
    failure << "\nstatus expected: " << status << "\nstatus   actual: " << r.shell_status();
  }
  if (!out_ok) describe_mismatch(failure, "listing", out, r.out);
  if (!err_ok) describe_mismatch(failure, "standard error", err, r.err);
  if (out_ok) failure << "\nlisting: " << testing::PrintToString(r.out);
  if (err_ok) failure << "\nstandard error: " << testing::PrintToString(r.err);
  return failure;
}

std::string status_line(const std::string& name, std::int64_t code) {
  const char fill = code >= 0 ? '-' : '*';
  std::string number = std::to_string(code);
  // -9999999 just fits in 8 characters; -10000000 takes 9 and becomes stars.
  if (number.size() > 8) number = "********";
  std::string line = "0";
  line.append(8, fill).append("  END  ").append(name.substr(0, 8));
  // The min keeps the unsigned subtraction from wrapping for names over 8 characters. RECPUT gets
  // two blanks.
  line.append(8 - std::min<std::size_t>(name.size(), 8), ' ');
  line.append(72, fill).append(8 - number.size(), ' ').append(number).append("\n");
  return line;
}

std::string frames(std::initializer_list<std::int64_t> words) {
  // The explicit count of 4 keeps the zero bytes, where a plain C string would end after the first
  // byte.
  const std::string length("\x08\0\0\0", 4);
  std::string s;
  for (const std::int64_t w : words) {
    s += length;
    auto u = static_cast<std::uint64_t>(w);
    // Low byte first: 258 gives 02 01 and six zeros, and -2 gives FE and seven FF. With both
    // length fields a word takes 16 bytes.
    for (int i = 0; i < 8; ++i, u >>= 8) s += static_cast<char>(u & 0xFF);
    s += length;
  }
  return s;
}

}  // namespace testsupport
