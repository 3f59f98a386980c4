// Byte order of each unit, from the run's byte-order setting (internal to
// the unit I/O layer).
#pragma once

namespace unitio::convert {

// True when binary records of `unit` are byte-reversed against the host.
bool swaps(int unit);

// Forgets the setting: every unit in host order.
void reset();

}  // namespace unitio::convert
