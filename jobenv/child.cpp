// Child commands: every unit is flushed, then the child runs and is waited
// for.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

#include "jobenv/unitio.h"

// Both entry points copy their string views into NUL-terminated stack buffers, because the spawn
// calls take C strings, and pass them to one helper that returns the child's status. A shell
// command travels as a single string to /bin/sh, while an argument list starts its program
// directly, looked up through PATH. A result of -1 covers refused input as well as a child that
// could not be started or waited for.
extern char** environ;

namespace unitio {

namespace {

int spawn_wait(const char* file, char* const argv[], bool search) {
  flush_all();
  pid_t pid;
  const int e = search ? ::posix_spawnp(&pid, file, nullptr, nullptr, argv, environ)
                       : ::posix_spawn(&pid, file, nullptr, nullptr, argv, environ);
  if (e != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // An exit with 3 returns 3; a death by signal 9 returns 137.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

int run_shell(std::string_view command) {
  char cmd[4096];
  // The terminator needs a byte, so 4095 characters is the longest command accepted.
  if (command.size() >= sizeof cmd) return -1;
  std::copy_n(command.data(), command.size(), cmd);
  cmd[command.size()] = '\0';
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* const argv[] = {sh, dash_c, cmd, nullptr};
  return spawn_wait("/bin/sh", argv, false);
}

int run_command(std::span<const std::string_view> argv) {
  constexpr std::size_t kArgs = 15;
  if (argv.empty() || argv.size() > kArgs) return -1;
  char text[kArgs][kMaxName + 1];
  char* ptrs[kArgs + 1];
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i].size() > kMaxName) return -1;
    std::copy_n(argv[i].data(), argv[i].size(), text[i]);
    text[i][argv[i].size()] = '\0';
    ptrs[i] = text[i];
  }
  ptrs[argv.size()] = nullptr;
  return spawn_wait(ptrs[0], ptrs, true);
}

}  // namespace unitio
