#include "host/activation.h"

#include "spin/poly_list.h"
#include "spin/vmap_carry.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Zero-initialised static storage: loading the module runs no constructor for it.
constinit ActivationState activationState = {};

namespace {

// Ends the edit after a user message: the host drops the edit, nothing has changed.
int abortWithMessage(const char *message) {
    showMessage("%s", message);
    activationState.editOp->done(activationState.editOp->state, EDIT_ABORT, 0);
    return ACTIVATION_RAN;
}

// A service went missing after the edit began: end the edit before giving up, so no host edit
// is ever left open.
int abortMissingService() {
    activationState.editOp->done(activationState.editOp->state, EDIT_ABORT, 0);
    return ACTIVATION_NO_SERVICE;
}

}  // namespace

void showMessage(const char *format, ...) {
    char text[MESSAGE_TEXT_MAX];
    va_list arguments;
    va_start(arguments, format);
#ifdef _WIN32
    // The system C library's own formatter: the compiler's C99 one would need the C run time's
    // start-up code, which this library does without.
    _vsnprintf(text, sizeof text - 1, format, arguments);
#else
    vsnprintf(text, sizeof text, format, arguments);
#endif
    va_end(arguments);
    // A cut text may come back unterminated.
    text[MESSAGE_TEXT_MAX - 1] = '\0';
    activationState.msgFuncs->error(text, nullptr);
}

int runActivation(int version, GlobalFunc *global, void *local, void *, bool forward) {
    ActivationState &s = activationState;
    if (version != MESH_EDIT_VERSION) return ACTIVATION_BAD_VERSION;

    forgetMapHandles();

    s.msgFuncs = static_cast<LWMessageFuncs *>(global(LWMESSAGEFUNCS_GLOBAL, 0));
    if (!s.msgFuncs) return ACTIVATION_NO_SERVICE;

    MeshEditBegin *meshEditBegin = reinterpret_cast<MeshEditBegin *>(local);
    s.editOp = meshEditBegin(0, 0, OPSEL_DIRECT);
    if (!s.editOp) return ACTIVATION_NO_EDIT;
    MeshEditOp *edit = s.editOp;

    s.queryFuncs = static_cast<LWStateQueryFuncs *>(global(LWSTATEQUERYFUNCS_GLOBAL, 0));
    if (!s.queryFuncs) return abortMissingService();
    s.objFuncs = static_cast<LWObjectFuncs *>(global(OBJECT_FUNCS_SERVICE, 0));
    if (!s.objFuncs) return abortMissingService();

    // The count check comes first: with fewer than two polygons there is nothing to pair,
    // whatever the selection mode.
    s.selPolyCount = edit->polyCount(edit->state, OPLYR_PRIMARY, EDCOUNT_SELECT);
    if (s.selPolyCount < 2) return abortWithMessage("Select polygon pairs.");
    if (s.queryFuncs->mode(LWM_MODE_SELECTION) != LWM_SELECTION_POLYGONS)
        return abortWithMessage("Must be in poly select mode");

    s.symmetryMode = s.queryFuncs->mode(LWM_MODE_SYMMETRY);
    readMapCounts();

    emptyPolys();
    polyListReserve(s.polys, static_cast<size_t>(s.selPolyCount));
    if (edit->polyScan(edit->state, collectPolygon, nullptr, OPLYR_PRIMARY) != EDERR_NONE) {
        // What was collected before the failure is never read; let it go now.
        emptyPolys();
        return abortWithMessage("polyScan() failed");
    }

    if (s.symmetryMode == LWM_SYMMETRY_ON) pairingPass(true, forward);
    pairingPass(false, forward);

    emptyPolys();
    edit->done(edit->state, EDIT_KEEP, 0);
    return ACTIVATION_RAN;
}
