// The stand-in host's service tables and edit table, filled in every field of the published
// layout (standin/host_tables.cpp). Internal to the stand-in host.
#ifndef TOLVANEX_STANDIN_HOST_TABLES_H
#define TOLVANEX_STANDIN_HOST_TABLES_H

#include "host/host_interface.h"

#include <cstddef>

namespace standin {

// Operations that a level 6 host's edit table holds past pntVPMap (edges, fast scans, layers,
// ...). The stand-in host fills them with traps, so a module that reads the table beyond its
// published end calls a trap instead of whatever lies there.
inline constexpr std::size_t LEVEL6_TAIL_ENTRIES = 16;

// One edit's table as a host of this build's level lays it out. The module is handed
// `&published`, the table's start.
struct EditTable {
    MeshEditOp published;
#if MESHEDIT_LEVEL >= 6
    void *(*level6Tail[LEVEL6_TAIL_ENTRIES])(EDStateRef);
#endif
};

EditTable editTable(EDStateRef state, int layerNum);
LWMessageFuncs messageTable();
LWStateQueryFuncs stateQueryTable();
LWObjectFuncs objectTable();

}  // namespace standin

#endif
