// One command activation and the module-wide state it works in.
//
// The host calls one activation at a time on its own thread; everything an activation needs
// lives in `activationState`, which the engine in spin/ reads directly. Nothing one activation
// leaves there influences the next: each activation clears or overwrites every field before use.
#ifndef TOLVANEX_HOST_ACTIVATION_H
#define TOLVANEX_HOST_ACTIVATION_H

#include "host/host_interface.h"
#include "spin/pairing_index.h"
#include "spin/poly_list.h"

#include <stdint.h>

// The interface level of "MeshDataEdit" that this build serves, and the matching object service.
// 64-bit hosts offer level 6, 32-bit hosts level 4.
#if UINTPTR_MAX == 0xFFFFFFFFu
inline constexpr int MESH_EDIT_VERSION = 4;
inline constexpr const char *OBJECT_FUNCS_SERVICE = LWOBJECTFUNCS_GLOBAL_LEVEL4;
#else
inline constexpr int MESH_EDIT_VERSION = 6;
inline constexpr const char *OBJECT_FUNCS_SERVICE = LWOBJECTFUNCS_GLOBAL_LEVEL6;
#endif

inline constexpr int MESSAGE_TEXT_MAX = 256;

// Bounds on the per-polygon vertex maps a spin carries values in (spin/vmap_carry.h): the first
// MAX_UV_MAPS UV maps; then the map types other than UV that the first MAX_VMAP_LIST_ENTRIES
// entries of the host's map list name, at most MAX_VMAP_TYPES of them, with at most
// MAX_OTHER_VMAPS maps of those types in all; maps whose values have more than
// MAX_VMAP_DIMENSION components are passed over (the standard types have at most 4).
inline constexpr int MAX_UV_MAPS = 1024;
inline constexpr int MAX_OTHER_VMAPS = 1024;
inline constexpr int MAX_VMAP_TYPES = 64;
inline constexpr int MAX_VMAP_LIST_ENTRIES = 65536;
inline constexpr int MAX_VMAP_DIMENSION = 16;

// Result codes returned to the host.
inline constexpr int ACTIVATION_RAN = 0;
inline constexpr int ACTIVATION_BAD_VERSION = 1;
inline constexpr int ACTIVATION_NO_SERVICE = 2;
inline constexpr int ACTIVATION_NO_EDIT = 3;

// Codes that end the host's edit: keep the changes, or drop them after a user message.
inline constexpr EDError EDIT_KEEP = EDERR_NONE;
inline constexpr EDError EDIT_ABORT = EDERR_BADARGS;

// One map handle per UV map index, as the host returned it at the last spin of this activation.
typedef void *UvHandleCache[MAX_UV_MAPS];
// The same for the maps of the other types, numbered in the order they are carried.
typedef void *VMapHandleCache[MAX_OTHER_VMAPS];

// A map type other than UV whose maps are carried, and how many of its maps are visited.
struct VMapTypeCount {
    LWID type;
    int32_t count;
};

struct ActivationState {
    UvHandleCache uvHandles;
    LWMessageFuncs *msgFuncs;
    MeshEditOp *editOp;
    LWStateQueryFuncs *queryFuncs;
    LWObjectFuncs *objFuncs;
    int32_t selPolyCount;
    int32_t symmetryMode;
    int32_t uvMapCount;
    int32_t vmapTypeCount;  // entries of vmapTypes in use
    VMapTypeCount vmapTypes[MAX_VMAP_TYPES];
    VMapHandleCache vmapHandles;
    PolyList polys;
    PairingIndex polysByEdge;  // built from `polys` by the first pass
};

extern ActivationState activationState;

// The body of one activation of either command; `forward` is the command's direction.
// Returns one of the ACTIVATION_ codes. Every path that begins the host's edit ends it once.
int runActivation(int version, GlobalFunc *global, void *local, void *serverData, bool forward);

// Shows a printf-style text through the host's error message. The text is cut to
// MESSAGE_TEXT_MAX - 1 characters.
void showMessage(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif
