// A module whose command goes wrong in one of the ways the real module's does not, for the
// program's runs with --plugin: built once per way, chosen by the definition of STRAY_WAY.
//   1  refuses to run, as a module does on an interface level it lacks
//   2  gives up its edit (done with EDERR_USERABORT) without a message
//   3  ends its edit twice
//   4  ends its edit, then begins a second one and gives it up
#include "host/host_interface.h"

#include <cstring>

#ifndef STRAY_WAY
#error "STRAY_WAY must be defined by the build"
#endif

namespace {

int activateStray(int, GlobalFunc *, void *local, void *) {
    if (STRAY_WAY == 1) return 1;
    MeshEditBegin *begin = nullptr;
    static_assert(sizeof begin == sizeof local);
    std::memcpy(&begin, &local, sizeof begin);
    MeshEditOp *edit = begin(0, 0, OPSEL_DIRECT);
    if (!edit) return 3;
    edit->done(edit->state, STRAY_WAY == 2 ? EDERR_USERABORT : EDERR_NONE, 0);
    if (STRAY_WAY == 3) edit->done(edit->state, EDERR_NONE, 0);
    if (STRAY_WAY == 4) {
        MeshEditOp *second = begin(0, 0, OPSEL_DIRECT);
        if (second) second->done(second->state, EDERR_USERABORT, 0);
    }
    return 0;
}

void *startStray() {
    static int value;
    return &value;
}

void shutDownStray(void *) {}

const ServerRecord STRAY_SERVERS[] = {
    {"MeshDataEdit", "qrn_Tolvanex+", activateStray, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) extern const ModuleDescriptor _mod_descrip;
const ModuleDescriptor _mod_descrip = {0x04121994u,   3u,           0x300u, startStray,
                                       shutDownStray, STRAY_SERVERS};
}
