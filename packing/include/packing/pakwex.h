// Quantized packing: a field of reals mapped linearly onto the integers
// 0 .. 2^min(nbits, 31) - 1 between its minimum and maximum, and stored as
// nbits-bit fields (bitfields.h); and the way back.
#pragma once

#include <cstdint>
#include <span>

// kind >= 0 packs: finds xmin and xmax of x[0..nwds), quantizes, stores the
// fields into ixpak and rewrites x with the decoded values. kind < 0
// unpacks: fetches nwds fields from ixpak and decodes them into x with the
// xmin and xmax given. In both directions a range of at most 1.0e-38 is a
// constant field (xmin and xmax made equal, every value set to xmin).
// nbits above 32 ends the run with xit("PAKWEX", -1), below 2 with
// xit("PAKWEX", -2). The quantized integers pass through fixed work storage
// of the codec's own, a block at a time, so the caller gives no integer
// array. x holds at least nwds values; ixpak the words of nwds fields
// (twice as many elements when machine = 2); otherwise the line
// "0*** ERROR *** PAKWEX: ARRAYS TOO SHORT FOR THE VALUES." and an abort
// come before anything is written. An nwds below 0 is taken as 0: a pack
// then returns xmin = 1.0e38 and xmax = -1.0e38 and writes nothing else.
void pakwex(std::span<double> x, std::span<std::int64_t> ixpak, std::int64_t nwds,
            std::int64_t nbits, double& xmin, double& xmax, std::int64_t kind);

// pakwex's pack (kind >= 0) of values the caller does not look at again:
// the same checks, fields, xmin and xmax, and x left as it is. The decoded
// values are not computed, so neither are the exceptions that only their
// decoding would raise (none for finite values below 2^1020 in magnitude).
void pakwex_const(std::span<const double> x, std::span<std::int64_t> ixpak, std::int64_t nwds,
                  std::int64_t nbits, double& xmin, double& xmax);
