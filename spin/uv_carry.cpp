#include "spin/uv_carry.h"

#include "host/activation.h"

void carryUvs(LWPolID polyA, LWPolID polyB, LWPntID incomingA, LWPntID incomingB) {
    const MeshEditOp *edit = activationState.editOp;
    const LWObjectFuncs *objects = activationState.objFuncs;
    EDStateRef state = edit->state;
    float value[2] = {0.0f, 0.0f};

    for (int j = 0; j < activationState.uvMapCount && j < MAX_UV_MAPS; ++j) {
        const char *name = objects->vmapName(LWVMAP_TXUV, j);
        // A map the host cannot name cannot be addressed; handing a null name on to the host's
        // map calls would invite a crash inside the host.
        if (!name) continue;
        activationState.uvHandles[j] =
            edit->pointVSet(state, activationState.uvHandles[j], LWVMAP_TXUV, name);
        edit->pntVPMap(state, incomingA, polyA, LWVMAP_TXUV, name, 2, nullptr);
        edit->pntVPMap(state, incomingB, polyB, LWVMAP_TXUV, name, 2, nullptr);
        if (edit->pointVPGet(state, incomingA, polyB, value)) {
            edit->pntVPMap(state, incomingA, polyA, LWVMAP_TXUV, name, 2, value);
        }
        if (edit->pointVPGet(state, incomingB, polyA, value)) {
            edit->pntVPMap(state, incomingB, polyB, LWVMAP_TXUV, name, 2, value);
        }
    }
}
