/*
 * Runs a complete edit on the shared activationState: it opens the edit, collects the polygons,
 * walks them in nested loops and closes the edit. The entries' paired flags carry over from the
 * symmetry pass to the general one, so a polygon spun in the first is left alone in the second.
 */
#include "tests/engine/oracle.h"

#include "host/activation.h"
#include "spin/poly_list.h"
#include "spin/shared_edge.h"
#include "spin/vmap_carry.h"

#include <cstring>

namespace {

void plainPairingPass(bool symmetryPlanePass, bool forward) {
    PolyList &list = activationState.polys;
    for (size_t o = 0; o < list.count; ++o) {
        // Starting at 0 offers a refused pair again with its roles swapped: 0 with 1, later 1 with
        // 0.
        for (size_t i = 0; i < list.count; ++i) {
            PolyEntry &outer = list.entries[o];
            PolyEntry &inner = list.entries[i];
            if (outer.polygon == inner.polygon) continue;
            // Tested inside the inner loop because a spin can pair the outer entry midway.
            if (outer.paired) continue;
            if (inner.paired) continue;
            if (trySpinPair(outer.polygon, inner.polygon, symmetryPlanePass, forward)) {
                outer.paired = true;
                inner.paired = true;
            }
        }
    }
}

}  // namespace

void oracleActivation(GlobalFunc *global, MeshEditBegin *meshEditBegin, bool forward) {
    ActivationState &s = activationState;
    forgetMapHandles();
    s.editOp = meshEditBegin(0, 0, OPSEL_DIRECT);
    s.queryFuncs = static_cast<LWStateQueryFuncs *>(global(LWSTATEQUERYFUNCS_GLOBAL, 0));
    s.objFuncs = static_cast<LWObjectFuncs *>(global(OBJECT_FUNCS_SERVICE, 0));
    MeshEditOp *edit = s.editOp;
    s.symmetryMode = s.queryFuncs->mode(LWM_MODE_SYMMETRY);
    readMapCounts();
    emptyPolys();
    if (edit->polyScan(edit->state, collectPolygon, nullptr, OPLYR_PRIMARY) == 0) {
        if (s.symmetryMode == 1) plainPairingPass(true, forward);
        plainPairingPass(false, forward);
    }
    // A failed scan skips the passes but still empties the list and ends the edit.
    emptyPolys();
    edit->done(edit->state, 0, 0);
}
