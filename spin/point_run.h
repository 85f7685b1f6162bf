// Numbers for point identifiers that a host hands out in one run: identifiers lowest,
// lowest + stride, lowest + 2 * stride, ... are numbered 0, 1, 2, ..., so that a table indexed by
// number can stand in for a search by identifier. A host that keeps its point records in one
// array, and gives each point its record's address, hands out such a run.
#ifndef TOLVANEX_SPIN_POINT_RUN_H
#define TOLVANEX_SPIN_POINT_RUN_H

#include "host/host_interface.h"

#include <stddef.h>
#include <stdint.h>

struct PointRun {
    uintptr_t lowest;
    uintptr_t stride;
    uintptr_t inverse;  // of the stride's odd factor, modulo 2 to the width of an identifier
    int shift;          // the stride's factor of two, as a power
    uint32_t count;     // the numbers of the run are 0 .. count - 1
};

// The run of stride `stride` (not 0) from `lowest` to `highest`; false when it would have
// more than `most` numbers.
bool pointRunOf(uintptr_t lowest, uintptr_t highest, uintptr_t stride, uint32_t most,
                PointRun &run);

// The number of a point whose identifier lies from the run's lowest to its highest, or UINT32_MAX
// when the stride does not step onto it. Dividing by the stride exactly is a multiplication by
// its odd factor's inverse and a turn of the bits by its factor of two; the quotient of a distance
// that the stride does not divide comes out beyond every quotient of one that it does.
inline uint32_t pointNumber(const PointRun &run, LWPntID point) {
    const uintptr_t offset = (reinterpret_cast<uintptr_t>(point) - run.lowest) * run.inverse;
    const int width = static_cast<int>(sizeof(uintptr_t) * 8);
    const uintptr_t quotient =
        run.shift == 0 ? offset : (offset >> run.shift) | (offset << (width - run.shift));
    return quotient < run.count ? static_cast<uint32_t>(quotient) : UINT32_MAX;
}

#endif
