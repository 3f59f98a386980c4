// wavamp between two runs of a gfortran-built peer: the peer writes the
// input with its runtime's own record writes and afterwards checks every
// label word and value of the output, bit for bit, in both byte orders.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "child.h"
#include "gtest/gtest.h"

namespace {

testsupport::ChildResult run_in(const std::string& dir, const char* env, const char* const* argv) {
  return testsupport::run_child([&] {
    if (chdir(dir.c_str()) != 0) _exit(121);
    unsetenv("GFORTRAN_CONVERT_UNIT");
    if (env != nullptr) setenv("GFORTRAN_CONVERT_UNIT", env, 1);
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(122);
  });
}

TEST(FortranPeer, ReadsWhatWavampWritesFromItsInput) {
  for (const char* order : {static_cast<const char*>(nullptr), "big_endian"}) {
    SCOPED_TRACE(order == nullptr ? "native" : order);
    testsupport::TempDir dir;
    const char* write[] = {FORTRAN_PEER, "write", "in", nullptr};
    const char* run[] = {WAVAMP_BIN, "in", "out", nullptr};
    const char* check[] = {FORTRAN_PEER, "check", "out", nullptr};
    auto r = run_in(dir.path(), order, write);
    ASSERT_ENDED(r, 0, testing::_);
    // The kind word of the first label as the peer's runtime laid it down.
    EXPECT_EQ(testsupport::read_file(dir.file("in")).substr(4, 8),
              order == nullptr ? "    RUOF" : "FOUR    ");
    r = run_in(dir.path(), order, run);
    ASSERT_ENDED(r, 0, testing::_);
    EXPECT_NE(r.out.find("0   10  CROSS-SECTION(S) MADE\n"), std::string::npos) << r.out;
    r = run_in(dir.path(), order, check);
    EXPECT_ENDED(r, 0, "PEER OK 30 RECORDS\n");
  }
}

}  // namespace
