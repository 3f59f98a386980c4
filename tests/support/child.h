// Test helpers: a temporary directory, and a body run in a child process
// whose standard output, standard error and exit status are collected.
#pragma once

#include <functional>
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

}  // namespace testsupport
