// Checked access to the host's polygon and point records.
//
// The engine never reads a record the host did not give, and never lets a point count the host
// reports take a fixed buffer out of bounds: a polygon whose record is missing, has no point
// list, or claims fewer than 2 or more than MAX_POLY_POINTS points is treated as unusable.
#ifndef TOLVANEX_SPIN_HOST_RECORDS_H
#define TOLVANEX_SPIN_HOST_RECORDS_H

#include "host/activation.h"
#include "host/host_interface.h"
#include "spin/poly_list.h"

#include <string.h>

// The polygon's record, or null when it is unusable. Valid until the next polyInfo call.
inline const EDPolygonInfo *usablePolygonRecord(LWPolID polygon) {
    const MeshEditOp *edit = activationState.editOp;
    const EDPolygonInfo *record = edit->polyInfo(edit->state, polygon);
    if (!record || !record->points) return nullptr;
    if (record->numPnts < 2 || record->numPnts > MAX_POLY_POINTS) return nullptr;
    return record;
}

// The point's record, or null when the host gives none. Valid until the next pointInfo call.
inline const EDPointInfo *pointRecord(LWPntID point) {
    const MeshEditOp *edit = activationState.editOp;
    return edit->pointInfo(edit->state, point);
}

// A polygon with a copy of its point list as the host gave it.
struct PolygonPoints {
    LWPolID polygon;
    const LWPntID *points;
    int count;  // 2 to MAX_POLY_POINTS
};

// Copies a polygon's point list into `storage` (MAX_POLY_POINTS slots), so that it can be read
// after the next polyInfo call. False when the record is unusable.
inline bool copyPolygonPoints(LWPolID polygon, LWPntID *storage, PolygonPoints &copy) {
    const EDPolygonInfo *record = usablePolygonRecord(polygon);
    if (!record) return false;
    memcpy(storage, record->points, sizeof(LWPntID) * static_cast<size_t>(record->numPnts));
    copy = {polygon, storage, record->numPnts};
    return true;
}

// Both polygons of a pair with copies of their lists.
struct CopiedPair {
    LWPntID storageA[MAX_POLY_POINTS];
    LWPntID storageB[MAX_POLY_POINTS];
    PolygonPoints a;
    PolygonPoints b;
};

// Copies both lists; false when either record is unusable.
inline bool copyPairPoints(LWPolID polyA, LWPolID polyB, CopiedPair &pair) {
    return copyPolygonPoints(polyA, pair.storageA, pair.a) &&
           copyPolygonPoints(polyB, pair.storageB, pair.b);
}

#endif
