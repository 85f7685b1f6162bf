// The operations that the stand-in host really performs (standin/host.cpp), for its tables
// (standin/host_tables.cpp). Internal to the stand-in host.
#ifndef TOLVANEX_STANDIN_HOST_OPERATIONS_H
#define TOLVANEX_STANDIN_HOST_OPERATIONS_H

#include "host/host_interface.h"

namespace standin::operations {

// MeshEditOp
void done(EDStateRef, EDError code, int selm);
int polyCount(EDStateRef, EltOpLayer, int mode);
EDError polyScan(EDStateRef, EDPolyScanFunc *, void *, EltOpLayer);
EDPointInfo *pointInfo(EDStateRef, LWPntID);
EDPolygonInfo *polyInfo(EDStateRef, LWPolID);
EDError polPnts(EDStateRef, LWPolID, int, const LWPntID *);
void *pointVSet(EDStateRef, void *vmapID, LWID type, const char *name);
int pointVPGet(EDStateRef, LWPntID, LWPolID, float *vector);
EDError pntVPMap(EDStateRef, LWPntID, LWPolID, LWID type, const char *name, int dim,
                 float *vector);

// LWMessageFuncs, LWStateQueryFuncs, LWObjectFuncs
void error(const char *a, const char *b);
int mode(int setting);
int numVMaps(LWID type);
const char *vmapName(LWID type, int index);
int vmapDim(LWID type, int index);
LWID vmapType(int index);

// Records that a module called an operation it must never call, such as
// "MeshEditOp.addTri": the host's answer is then 0 or null.
void trapCalled(const char *operation);

}  // namespace standin::operations

#endif
