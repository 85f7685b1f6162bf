// Declarations of the Modeler plug-in interface that this module uses.
//
// They are this project's own, written from the interface's published layout and named as the
// host's SDK names them, so that code reading like SDK code means what it says. Only the part
// that the module and its test hosts touch is declared. Everything here is plain C layout:
// natural alignment, no packing, the platform's default C calling convention (cdecl on 32-bit
// Windows), pointers 8 bytes wide in 64-bit builds and 4 in the 32-bit build.
#ifndef TOLVANEX_HOST_INTERFACE_H
#define TOLVANEX_HOST_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opaque identifiers: the host hands them out, the module only compares them by value.
typedef struct st_LWPoint *LWPntID;
typedef struct st_LWPolygon *LWPolID;
typedef struct st_EDState *EDStateRef;

// Four characters packed with the first in the most significant byte.
typedef uint32_t LWID;
#define LWID_(a, b, c, d) \
    ((((uint32_t)(a)) << 24) | (((uint32_t)(b)) << 16) | (((uint32_t)(c)) << 8) | ((uint32_t)(d)))

// Vertex-map type of UV maps.
#define LWVMAP_TXUV LWID_('T', 'X', 'U', 'V')

typedef int EDError;
#define EDERR_NONE 0

// ---- Module side --------------------------------------------------------------------------

typedef void *GlobalFunc(const char *serviceName, int useMode);

// For the class "MeshDataEdit", `local` is the host's MeshEditBegin function.
typedef int ActivateFunc(int version, GlobalFunc *global, void *local, void *serverData);

typedef struct st_ServerRecord {
    const char *className;
    const char *name;
    ActivateFunc *activate;
    const void *tagInfo;
} ServerRecord;

typedef struct st_ModuleDescriptor {
    uint32_t sysSync;
    uint32_t sysVersion;
    uint32_t sysMachine;
    void *(*startup)(void);
    void (*shutdown)(void *);
    const ServerRecord *serverDefs;
} ModuleDescriptor;

// ---- Records, read-only for the module ----------------------------------------------------

typedef struct st_EDPointInfo {
    LWPntID pnt;
    double position[3];
} EDPointInfo;

#define EDPF_SELECT 1

typedef struct st_EDPolygonInfo {
    LWPolID pol;
    int flags;
    int numPnts;
    const LWPntID *points;
} EDPolygonInfo;

// ---- Mesh edit ----------------------------------------------------------------------------

typedef EDError EDPolyScanFunc(void *data, const EDPolygonInfo *polygon);

typedef struct st_MeshEditOp {
    EDStateRef state;
    void (*done)(EDStateRef, EDError code, int selm);
    int (*polyCount)(EDStateRef, int layer, int mode);
    EDError (*polyScan)(EDStateRef, EDPolyScanFunc *callback, void *data, int layer);
    const EDPointInfo *(*pointInfo)(EDStateRef, LWPntID);
    const EDPolygonInfo *(*polyInfo)(EDStateRef, LWPolID);
    EDError (*polPnts)(EDStateRef, LWPolID, int count, const LWPntID *points);
    void *(*pointVSet)(EDStateRef, void *vmap, LWID type, const char *name);
    // `value` points to room for two floats.
    int (*pointVPGet)(EDStateRef, LWPntID, LWPolID, float *value);
    // A null `value` removes the point's value for that polygon.
    EDError (*pntVPMap)(EDStateRef, LWPntID, LWPolID, LWID type, const char *name, int dim,
                        const float *value);
} MeshEditOp;

typedef MeshEditOp *MeshEditBegin(int pntBuf, int polBuf, int selMode);

// ---- Global services (a service the host does not offer is a null lookup result) -----------

#define LWMESSAGEFUNCS_GLOBAL "Info Messages 2"
typedef struct st_LWMessageFuncs {
    void (*info)(const char *, const char *);
    void (*error)(const char *, const char *);
    void (*warning)(const char *, const char *);
} LWMessageFuncs;

#define LWSTATEQUERYFUNCS_GLOBAL "LWM: State Query 3"
// mode(0): selection mode, 1 = polygons; mode(1): symmetry state, 1 = on.
typedef struct st_LWStateQueryFuncs {
    int (*mode)(int setting);
} LWStateQueryFuncs;

#define LWOBJECTFUNCS_GLOBAL_LEVEL6 "Scene Objects 6"
#define LWOBJECTFUNCS_GLOBAL_LEVEL4 "Scene Objects 4"
typedef struct st_LWObjectFuncs {
    int (*numVMaps)(LWID type);
    const char *(*vmapName)(LWID type, int index);
} LWObjectFuncs;

#ifdef __cplusplus
}
#endif

#endif
