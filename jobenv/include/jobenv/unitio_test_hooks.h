// Hooks of the unit I/O layer for tests and for runs inside another process
// (fuzzing). Programs do not use them.
#pragma once

#include <cstdint>
#include <string_view>

namespace unitio {

// Sets the largest piece of a physical record written from now on (bytes,
// 1 to kMaxPiece); kMaxPiece by default. For tests of the piece layout.
void set_max_piece(std::int64_t bytes);

// For runs inside another process (fuzzing): `handler`, when set, is called
// with the exit status (0, kIoFailureStatus, or 134 for an abort) once every
// unit is closed, in place of ending the process. It must not return (it
// throws or jumps); if it does, the process ends as usual. nullptr restores
// the usual end.
using EndHandler = void (*)(int status);
void set_end_handler(EndHandler handler);

// For runs inside another process that give the layer's reports in their
// own way (the Python package, whose exceptions carry them): `handler`,
// when set, takes each text the layer would write to the standard error
// stream (one or more whole lines, each with its newline; the text is valid
// during the call), and nothing is written there. Not called from the
// floating-point trap handler, which writes to the stream. nullptr restores
// the stream.
using ReportHandler = void (*)(std::string_view text);
void set_report_handler(ReportHandler handler);

// Drops every connection without flushing, puts units 5 and 6 back on the
// standard streams, and forgets the byte-order setting, the piece limit, any
// write failure and what the command line bound. Used in a child process, so
// that it does not flush buffers inherited from its parent.
void reset_for_tests();

}  // namespace unitio
