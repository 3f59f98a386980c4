// The codec's kernels for the baseline instruction set: the plain loops,
// vectorized by the compiler for the vector instructions every x86-64
// processor has (and for whatever any other processor has).
#include "kernel_loops.h"
#include "kernels_sets.h"

namespace packing {

const Kernels kBaselineKernels = {
    extremes_lanes,     quantize_loop, decode_loop, pack32_loop,
    pack32_levels_loop, unpack32_loop, ieeepk_loop, ieeeup_loop,
};

}  // namespace packing
