// Declarations of the Modeler plug-in interface that this module speaks.
//
// They are this project's own, written from the interface's published layout and named as the
// host's SDK names them. The host reads and calls its tables and records by position, so every
// table and record is declared whole, field by field in the published order, from the first
// field to the last one the module uses, unused fields included: leaving one out would shift
// every later field, and the module would call the wrong operation inside the host.
//
// Plain C layout: natural alignment, no packing, the platform's default C calling convention
// (cdecl on 32-bit Windows), pointers 8 bytes wide in 64-bit builds and 4 in the 32-bit build.
// The 64-bit builds (win64, and native Linux for testing) speak interface level 6 of the class
// "MeshDataEdit", whose records end in the level 6 tails; the 32-bit build speaks level 4.
// The static_asserts at the end hold every field the module reads, and each record's size, to
// the published offsets of the build.
#ifndef TOLVANEX_HOST_INTERFACE_H
#define TOLVANEX_HOST_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

// The interface level of "MeshDataEdit" that this build speaks.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define MESHEDIT_LEVEL 4
#else
#define MESHEDIT_LEVEL 6
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- Scalar and opaque types --------------------------------------------------------------

// Opaque identifiers: the host hands them out, the module only compares them by value.
typedef struct st_LWPoint *LWPntID;
typedef struct st_LWPolygon *LWPolID;
typedef struct st_LWEdge *LWEdgeID;
typedef struct st_EDState *EDStateRef;

// Four characters packed with the first in the most significant byte.
typedef uint32_t LWID;
#define LWID_(a, b, c, d) \
    ((((uint32_t)(a)) << 24) | (((uint32_t)(b)) << 16) | (((uint32_t)(c)) << 8) | ((uint32_t)(d)))

// Vertex-map types, with the dimension of their values: UV (2), colour (3, 4), normal (3),
// weight and subpatch weight (1), selection set (0, no values). Objects may hold types of their
// own. Type 0 stands for every type in numVMaps.
#define LWVMAP_TXUV LWID_('T', 'X', 'U', 'V')
#define LWVMAP_RGB LWID_('R', 'G', 'B', ' ')
#define LWVMAP_RGBA LWID_('R', 'G', 'B', 'A')
#define LWVMAP_NORM LWID_('N', 'O', 'R', 'M')
#define LWVMAP_WGHT LWID_('W', 'G', 'H', 'T')
#define LWVMAP_MNVW LWID_('M', 'N', 'V', 'W')
#define LWVMAP_PICK LWID_('P', 'I', 'C', 'K')

// Polygon types, as EDPolygonInfo.type gives them.
#define LWPOLTYPE_FACE LWID_('F', 'A', 'C', 'E')
#define LWPOLTYPE_CURV LWID_('C', 'U', 'R', 'V')
#define LWPOLTYPE_PTCH LWID_('P', 'T', 'C', 'H')
#define LWPOLTYPE_SUBD LWID_('S', 'U', 'B', 'D')
#define LWPOLTYPE_MBAL LWID_('M', 'B', 'A', 'L')
#define LWPOLTYPE_BONE LWID_('B', 'O', 'N', 'E')

typedef int EDError;
#define EDERR_NONE 0
#define EDERR_NOMEMORY 1
#define EDERR_BADLAYER 2
#define EDERR_BADSURF 3
#define EDERR_USERABORT 4
#define EDERR_BADARGS 5
#define EDERR_BADVMAP 6

// Which layer an operation works on.
typedef int EltOpLayer;
#define OPLYR_PRIMARY 0

// How MeshEditBegin's edit treats the selection.
typedef int EltOpSelect;
#define OPSEL_DIRECT 2

// The `mode` of pointCount and polyCount.
#define EDCOUNT_ALL 0
#define EDCOUNT_SELECT 1

// Bits of a record's `flags`.
#define EDDF_SELECT 1
#define EDDF_DELETE 2
#define EDPF_CCEND 4
#define EDPF_CCSTART 8

// ---- Module side --------------------------------------------------------------------------

typedef void *GlobalFunc(const char *serviceName, int useMode);

// For the class "MeshDataEdit", `local` is the host's MeshEditBegin function.
typedef int ActivateFunc(int version, GlobalFunc *global, void *local, void *serverData);

typedef struct st_ServerTagInfo {
    const char *string;
    unsigned int tag;
} ServerTagInfo;

typedef struct st_ServerRecord {
    const char *className;
    const char *name;
    ActivateFunc *activate;
    const ServerTagInfo *tagInfo;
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
// Hosts may append fields to a record, and its size differs between levels: the module reads
// single fields and never copies a whole record.

typedef struct st_EDPointInfo {
    LWPntID pnt;
    void *userData;
    int layer;  // 1-based
    int flags;
    double position[3];
    float *vmapVec;
#if MESHEDIT_LEVEL >= 6
    int numEdges;
    const LWEdgeID *edges;
#endif
} EDPointInfo;

typedef struct st_EDPolygonInfo {
    LWPolID pol;
    void *userData;
    int layer;  // 1-based
    int flags;
    int numPnts;
    const LWPntID *points;
    const char *surface;
    LWID type;  // LWPOLTYPE_FACE, LWPOLTYPE_SUBD, ...
#if MESHEDIT_LEVEL >= 6
    int typeFlags;
#endif
} EDPolygonInfo;

// ---- Mesh edit ----------------------------------------------------------------------------

typedef EDError EDPointScanFunc(void *data, const EDPointInfo *point);
typedef EDError EDPolyScanFunc(void *data, const EDPolygonInfo *polygon);

// One boundary curve of a patch.
typedef struct st_EDBoundCv {
    LWPolID curve;
    int start, end;
} EDBoundCv;

// The edit's operations. Both levels share this table up to pntVPMap; a level 5 or 6 host's
// table goes on past it with operations this module never touches.
typedef struct st_MeshEditOp {
    EDStateRef state;
    int layerNum;
    void (*done)(EDStateRef, EDError code, int selm);
    int (*pointCount)(EDStateRef, EltOpLayer, int mode);
    int (*polyCount)(EDStateRef, EltOpLayer, int mode);
    EDError (*pointScan)(EDStateRef, EDPointScanFunc *, void *, EltOpLayer);
    EDError (*polyScan)(EDStateRef, EDPolyScanFunc *, void *, EltOpLayer);
    EDPointInfo *(*pointInfo)(EDStateRef, LWPntID);
    EDPolygonInfo *(*polyInfo)(EDStateRef, LWPolID);
    int (*polyNormal)(EDStateRef, LWPolID, double[3]);
    LWPntID (*addPoint)(EDStateRef, double *xyz);
    LWPolID (*addFace)(EDStateRef, const char *surf, int numPnt, const LWPntID *);
    LWPolID (*addCurve)(EDStateRef, const char *surf, int numPnt, const LWPntID *, int flags);
    EDError (*addQuad)(EDStateRef, LWPntID, LWPntID, LWPntID, LWPntID);
    EDError (*addTri)(EDStateRef, LWPntID, LWPntID, LWPntID);
    EDError (*addPatch)(EDStateRef, int nr, int nc, int lr, int lc, EDBoundCv *r0, EDBoundCv *r1,
                        EDBoundCv *c0, EDBoundCv *c1);
    EDError (*remPoint)(EDStateRef, LWPntID);
    EDError (*remPoly)(EDStateRef, LWPolID);
    EDError (*pntMove)(EDStateRef, LWPntID, const double *);
    EDError (*polSurf)(EDStateRef, LWPolID, const char *);
    EDError (*polPnts)(EDStateRef, LWPolID, int, const LWPntID *);
    EDError (*polFlag)(EDStateRef, LWPolID, int mask, int value);
    EDError (*polTag)(EDStateRef, LWPolID, LWID, const char *);
    EDError (*pntVMap)(EDStateRef, LWPntID, LWID, const char *, int, float *);
    LWPolID (*addPoly)(EDStateRef, LWID type, LWPolID, const char *surf, int numPnt,
                       const LWPntID *);
    LWPntID (*addIPnt)(EDStateRef, double *xyz, int numPnt, const LWPntID *, const double *wt);
    EDError (*initUV)(EDStateRef, float *uv);
    void *(*pointVSet)(EDStateRef, void *vmapID, LWID type, const char *name);
    int (*pointVGet)(EDStateRef, LWPntID, float *vector);
    const char *(*polyTag)(EDStateRef, LWPolID, LWID);
    EDError (*pntSelect)(EDStateRef, LWPntID, int);
    EDError (*polSelect)(EDStateRef, LWPolID, int);
    // Writes as many floats as the current map's dimension.
    int (*pointVPGet)(EDStateRef, LWPntID, LWPolID, float *vector);
    int (*pointVEval)(EDStateRef, LWPntID, LWPolID, float *vector);
    // A null `vector` removes the point's value for that polygon.
    EDError (*pntVPMap)(EDStateRef, LWPntID, LWPolID, LWID type, const char *name, int dim,
                        float *vector);
} MeshEditOp;

typedef MeshEditOp *MeshEditBegin(int pntBuf, int polBuf, EltOpSelect selMode);

// ---- Global services (a service the host does not offer is a null lookup result) -----------

#define LWMESSAGEFUNCS_GLOBAL "Info Messages 2"
typedef struct st_LWMessageFuncs {
    void (*info)(const char *a, const char *b);
    void (*error)(const char *a, const char *b);
    void (*warning)(const char *a, const char *b);
    int (*okCancel)(const char *title, const char *a, const char *b);
    int (*yesNo)(const char *title, const char *a, const char *b);
    int (*yesNoCan)(const char *title, const char *a, const char *b);
} LWMessageFuncs;

#define LWSTATEQUERYFUNCS_GLOBAL "LWM: State Query 3"

// The settings `mode` answers about, and its answers.
#define LWM_MODE_SELECTION 0  // 0 points, 1 polygons, 2 volume
#define LWM_MODE_SYMMETRY 1   // 1 when symmetry is on
#define LWM_SELECTION_POINTS 0
#define LWM_SELECTION_POLYGONS 1
#define LWM_SELECTION_VOLUME 2
#define LWM_SYMMETRY_ON 1

typedef struct st_LWStateQueryFuncs {
    int (*numLayers)(void);
    unsigned int (*layerMask)(EltOpLayer);
    const char *(*surface)(void);
    unsigned int (*bbox)(EltOpLayer, double *minmax);
    const char *(*layerList)(EltOpLayer, const char *objName);
    const char *(*object)(void);
    int (*mode)(int setting);
    const char *(*vmap)(int index, LWID *type);
} LWStateQueryFuncs;

#define LWOBJECTFUNCS_GLOBAL_LEVEL6 "Scene Objects 6"
#define LWOBJECTFUNCS_GLOBAL_LEVEL4 "Scene Objects 4"
typedef struct st_LWObjectFuncs {
    int (*numObjects)(void);
    const char *(*filename)(int obj);
    int (*maxLayers)(int obj);
    int (*layerExists)(int obj, int lnum);
    void (*pivotPoint)(int obj, int lnum, float pos[3]);
    void *(*layerMesh)(int obj, int lnum);
    // The host's map list is one list of every type: numVMaps(0) is its length and vmapType(i)
    // the type of its entry i; numVMaps, vmapName and vmapDim of a type count, name and size
    // that type's maps, indexed from 0.
    int (*numVMaps)(LWID type);
    const char *(*vmapName)(LWID type, int index);
    int (*vmapDim)(LWID type, int index);
    LWID (*vmapType)(int index);
    const char *(*layerName)(int obj, int lnum);
    int (*layerVis)(int obj, int lnum);
    const char *(*userName)(int obj);
    const char *(*refName)(int obj);
} LWObjectFuncs;

#ifdef __cplusplus
}

// ---- The published offsets of what the module reads, and the published sizes ---------------
// (64-bit level 6 / 32-bit level 4). tests/module/host_layout_test.cpp holds every field.

#define TOLVANEX_PUBLISHED(at64, at32) (sizeof(void *) == 8 ? (at64) : (at32))
#define TOLVANEX_AT(record, field, at64, at32)                             \
    static_assert(offsetof(record, field) == TOLVANEX_PUBLISHED(at64, at32), \
                  #record "." #field " is not at its published offset")
#define TOLVANEX_SIZE(record, size64, size32)                         \
    static_assert(sizeof(record) == TOLVANEX_PUBLISHED(size64, size32), \
                  #record " does not have its published size")

TOLVANEX_SIZE(ModuleDescriptor, 40, 24);
TOLVANEX_SIZE(ServerRecord, 32, 16);
TOLVANEX_AT(ModuleDescriptor, serverDefs, 32, 20);

TOLVANEX_SIZE(EDPointInfo, 72, 48);
TOLVANEX_AT(EDPointInfo, position, 24, 16);

TOLVANEX_SIZE(EDPolygonInfo, 56, 32);
TOLVANEX_AT(EDPolygonInfo, pol, 0, 0);
TOLVANEX_AT(EDPolygonInfo, flags, 20, 12);
TOLVANEX_AT(EDPolygonInfo, numPnts, 24, 16);
TOLVANEX_AT(EDPolygonInfo, points, 32, 20);

TOLVANEX_SIZE(MeshEditOp, 280, 140);
TOLVANEX_AT(MeshEditOp, state, 0, 0);
TOLVANEX_AT(MeshEditOp, done, 16, 8);
TOLVANEX_AT(MeshEditOp, polyCount, 32, 16);
TOLVANEX_AT(MeshEditOp, polyScan, 48, 24);
TOLVANEX_AT(MeshEditOp, pointInfo, 56, 28);
TOLVANEX_AT(MeshEditOp, polyInfo, 64, 32);
TOLVANEX_AT(MeshEditOp, polPnts, 160, 80);
TOLVANEX_AT(MeshEditOp, pointVSet, 216, 108);
TOLVANEX_AT(MeshEditOp, pointVPGet, 256, 128);
TOLVANEX_AT(MeshEditOp, pntVPMap, 272, 136);

TOLVANEX_AT(LWMessageFuncs, error, 8, 4);
TOLVANEX_AT(LWStateQueryFuncs, mode, 48, 24);
TOLVANEX_AT(LWObjectFuncs, numVMaps, 48, 24);
TOLVANEX_AT(LWObjectFuncs, vmapName, 56, 28);
TOLVANEX_AT(LWObjectFuncs, vmapDim, 64, 32);
TOLVANEX_AT(LWObjectFuncs, vmapType, 72, 36);

#undef TOLVANEX_AT
#undef TOLVANEX_SIZE
#undef TOLVANEX_PUBLISHED

#endif  // __cplusplus

#endif
