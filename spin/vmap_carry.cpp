#include "spin/vmap_carry.h"

#include "host/activation.h"

#include <string.h>

namespace {

// The six steps for one map: both stale values for the new polygons go, then each incoming point
// takes the value it has in its old polygon. `value` has room for MAX_VMAP_DIMENSION floats.
void carryMap(LWID type, const char *name, int dimension, void *&handle, LWPolID polyA,
              LWPolID polyB, LWPntID incomingA, LWPntID incomingB, float *value) {
    const MeshEditOp *edit = activationState.editOp;
    EDStateRef state = edit->state;
    handle = edit->pointVSet(state, handle, type, name);
    edit->pntVPMap(state, incomingA, polyA, type, name, dimension, nullptr);
    edit->pntVPMap(state, incomingB, polyB, type, name, dimension, nullptr);
    if (edit->pointVPGet(state, incomingA, polyB, value)) {
        edit->pntVPMap(state, incomingA, polyA, type, name, dimension, value);
    }
    if (edit->pointVPGet(state, incomingB, polyA, value)) {
        edit->pntVPMap(state, incomingB, polyB, type, name, dimension, value);
    }
}

bool typeListed(LWID type) {
    for (int t = 0; t < activationState.vmapTypeCount; ++t) {
        if (activationState.vmapTypes[t].type == type) return true;
    }
    return false;
}

}  // namespace

void forgetMapHandles() {
    memset(activationState.uvHandles, 0, sizeof activationState.uvHandles);
    memset(activationState.vmapHandles, 0, sizeof activationState.vmapHandles);
}

void readMapCounts() {
    ActivationState &s = activationState;
    const LWObjectFuncs *objects = s.objFuncs;
    s.uvMapCount = objects->numVMaps(LWVMAP_TXUV);
    if (s.uvMapCount > MAX_UV_MAPS) s.uvMapCount = MAX_UV_MAPS;
    if (s.uvMapCount < 0) s.uvMapCount = 0;

    // Type 0 asks for the host's whole map list, every type together.
    int entries = objects->numVMaps(0);
    if (entries > MAX_VMAP_LIST_ENTRIES) entries = MAX_VMAP_LIST_ENTRIES;
    int room = MAX_OTHER_VMAPS;
    s.vmapTypeCount = 0;
    for (int i = 0; i < entries && room > 0 && s.vmapTypeCount < MAX_VMAP_TYPES; ++i) {
        const LWID type = objects->vmapType(i);
        if (type == 0 || type == LWVMAP_TXUV || typeListed(type)) continue;
        int count = objects->numVMaps(type);
        if (count <= 0) continue;
        if (count > room) count = room;
        room -= count;
        s.vmapTypes[s.vmapTypeCount++] = {type, count};
    }
}

void carryPerPolygonValues(LWPolID polyA, LWPolID polyB, LWPntID incomingA, LWPntID incomingB) {
    ActivationState &s = activationState;
    // Called for every pair: an object without maps costs no more than this test.
    if (s.uvMapCount == 0 && s.vmapTypeCount == 0) return;
    const LWObjectFuncs *objects = s.objFuncs;
    // Room for the largest value carried, whatever a host writes for a smaller one.
    float value[MAX_VMAP_DIMENSION] = {};

    for (int j = 0; j < s.uvMapCount && j < MAX_UV_MAPS; ++j) {
        const char *name = objects->vmapName(LWVMAP_TXUV, j);
        // A map the host cannot name cannot be addressed; handing a null name on to the host's
        // map calls would invite a crash inside the host.
        if (!name) continue;
        carryMap(LWVMAP_TXUV, name, 2, s.uvHandles[j], polyA, polyB, incomingA, incomingB, value);
    }

    int slot = 0;
    for (int t = 0; t < s.vmapTypeCount && t < MAX_VMAP_TYPES; ++t) {
        const LWID type = s.vmapTypes[t].type;
        for (int k = 0; k < s.vmapTypes[t].count && slot < MAX_OTHER_VMAPS; ++k, ++slot) {
            const char *name = objects->vmapName(type, k);
            if (!name) continue;
            const int dimension = objects->vmapDim(type, k);
            if (dimension < 1 || dimension > MAX_VMAP_DIMENSION) continue;
            carryMap(type, name, dimension, s.vmapHandles[slot], polyA, polyB, incomingA, incomingB,
                     value);
        }
    }
}
