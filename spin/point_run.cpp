#include "spin/point_run.h"

bool pointRunOf(uintptr_t lowest, uintptr_t highest, uintptr_t stride, uint32_t most,
                PointRun &run) {
    if (stride == 0 || highest < lowest) return false;
    const uintptr_t last = (highest - lowest) / stride;
    if (last >= most) return false;
    int shift = 0;
    while (((stride >> shift) & 1) == 0) ++shift;
    const uintptr_t odd = stride >> shift;
    // Newton's step doubles the bits of the inverse that are right; an odd number is its own
    // inverse in the lowest three.
    uintptr_t inverse = odd;
    for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
    run = {lowest, stride, inverse, shift, static_cast<uint32_t>(last + 1)};
    return true;
}
