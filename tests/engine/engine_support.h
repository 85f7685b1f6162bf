// Driving parts of the engine directly, inside an edit of a stand-in host.
#ifndef TOLVANEX_TESTS_ENGINE_SUPPORT_H
#define TOLVANEX_TESTS_ENGINE_SUPPORT_H

#include "host/activation.h"
#include "spin/vmap_carry.h"
#include "standin/host.h"

#include <functional>

namespace enginetest {

// Runs `body` with the activation state pointing at an open edit of `host`, then ends the edit
// with code 0, as an activation that ran would.
inline void inEdit(standin::Host &host, const std::function<void()> &body) {
    host.runInActivation([&](GlobalFunc *global, MeshEditBegin *begin) {
        activationState.editOp = begin(0, 0, OPSEL_DIRECT);
        activationState.objFuncs = static_cast<LWObjectFuncs *>(global(OBJECT_FUNCS_SERVICE, 0));
        activationState.queryFuncs =
            static_cast<LWStateQueryFuncs *>(global(LWSTATEQUERYFUNCS_GLOBAL, 0));
        activationState.symmetryMode = activationState.queryFuncs->mode(LWM_MODE_SYMMETRY);
        forgetMapHandles();
        readMapCounts();
        body();
        activationState.editOp->done(activationState.editOp->state, 0, 0);
        return 0;
    });
}

}  // namespace enginetest

#endif
