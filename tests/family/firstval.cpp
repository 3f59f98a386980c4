// A one-file program of the family, built in the tests with the installed
// pkg-config file alone: for every record of IN, its label line and its
// first value in millionths (rounded), then the count and the status line.
//   firstval IN [LISTING]
#include <array>
#include <cmath>
#include <cstdint>

#include "jobenv/jclpnt.h"
#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "recfile/field.h"
#include "recformat/label.h"

namespace {
constexpr std::int64_t maxpk = 4096;
std::array<std::int64_t, recformat::kLabelWords + maxpk> ibuf;
std::array<double, maxpk> g;
}  // namespace

int main(int argc, char** argv) {
  unitio::start_run(argc, argv);
  std::int64_t nf = 2;
  jclpnt(nf, 1, 6);
  std::int64_t n = 0;
  for (bool ok = true;;) {
    getfld2(1, g, -1, -1, nc4to8("NEXT"), -1, ibuf, maxpk, ok);
    if (!ok) break;
    unitio::Line line;
    prtline(line, ibuf);
    line.num(std::llround(g[0] * 1e6), 10);
    unitio::write_line(unitio::kStdout, line.view());
    ++n;
  }
  unitio::Line line;
  line.text("0").num(n, 5).text("  RECORD(S)");
  unitio::write_line(unitio::kStdout, line.view());
  xit("FIRSTVAL", 0);
}
