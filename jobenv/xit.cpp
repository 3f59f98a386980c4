// The status line and the end of the run.
#include "jobenv/xit.h"

#include "jobenv/line.h"
#include "jobenv/unitio.h"

void xit(std::string_view name, std::int64_t n) {
  // Dashes for a code of 0 or more, stars for a negative one.
  const std::string_view filler = n >= 0 ? "--------" : "********";
  const std::string_view name8 = name.substr(0, 8);
  const bool failure_end = n >= -100 && n <= -1;

  // The status line may say only what the files hold: a write that fails
  // now ends the run without it.
  unitio::flush_before_status(failure_end);

  // Columns: 1 "0", 2-9 filler, 10-16 "  END  ", 17-24 the name, 25-96 the
  // filler nine times, 97-104 the code.
  unitio::Line line;
  line.text("0").text(filler).text("  END  ").text(name8).blanks(8 - name8.size());
  for (int i = 0; i < 9; ++i) line.text(filler);
  line.num(n, 8);
  unitio::write_line(unitio::kStdout, line.view());
  // A listing that goes to a file says nothing on the terminal: a star line
  // is said on the standard error stream as well, so that an abnormal end
  // is never silent.
  if (n < 0 && !unitio::is_standard_stream(unitio::kStdout)) unitio::error_line(line.view());

  if (failure_end) unitio::abort_run();
  unitio::stop_run();
}
