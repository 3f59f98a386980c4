// What the program's tests share: wavamp run as a user runs it (a child
// process in a directory of its own), the listing lines it must print, and
// "FOUR" inputs made of known coefficients.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "child.h"
#include "recordbytes.h"

namespace programrun {

// Runs the wavamp binary as "wavamp ARGS..." in `dir`, with `env`
// (NAME=VALUE, or empty) as the only byte-order setting.
inline testsupport::ChildResult run(const std::string& dir, const std::vector<std::string>& args,
                                    const std::string& env = "") {
  return testsupport::run_child([&] {
    if (chdir(dir.c_str()) != 0) _exit(121);
    unsetenv("GFORTRAN_CONVERT_UNIT");
    if (!env.empty()) putenv(const_cast<char*>(env.c_str()));
    std::vector<char*> argv{const_cast<char*>("wavamp")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(WAVAMP_BIN, argv.data());
    _exit(122);
  });
}

using testsupport::status_line;

// The count line of the normal end.
inline std::string count_line(std::int64_t n) {
  const std::string num = n > 99999 ? "*****" : std::to_string(n);
  return std::string("0") + std::string(5 - num.size(), ' ') + num + "  CROSS-SECTION(S) MADE\n";
}

// A "FOUR" record at density 0 or 1 from its complex values, wave fastest.
inline recordbytes::Record four(std::int64_t lm, std::int64_t nlat, std::int64_t level,
                                const std::vector<double>& c, std::string name = "TEMP",
                                std::int64_t npack = 1, std::int64_t step = 0) {
  recordbytes::Record r{"FOUR", step, name, level, lm, nlat, 0, npack, {}};
  for (double x : c) r.data.push_back(recordbytes::bits(x));
  return r;
}

// Coefficients with signs of every kind: set s, level l, wave m, latitude j.
inline std::vector<double> field(std::int64_t lm, std::int64_t nlat, int s, int l) {
  std::vector<double> c;
  for (std::int64_t j = 0; j < nlat; ++j) {
    for (std::int64_t m = 0; m < lm; ++m) {
      c.push_back(std::sin(1.3 * m + 0.7 * j + 0.4 * l + 0.9 * s) * (m + 1));
      c.push_back(std::cos(0.5 * m - 1.1 * j + 0.3 * l - 0.2 * s) * (j + 2));
    }
  }
  return c;
}

}  // namespace programrun
