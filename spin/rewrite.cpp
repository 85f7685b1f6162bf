#include "spin/rewrite.h"

#include "host/activation.h"
#include "spin/host_records.h"
#include "spin/poly_list.h"
#include "spin/start_corner.h"
#include "spin/uv_carry.h"

#include <string.h>

namespace {

bool isEdge(LWPntID a, LWPntID b, LWPntID p, LWPntID q) {
    return (a == p && b == q) || (a == q && b == p);
}

// The slot of the edge's second point in the list's own order; 0 for the closing edge, which is
// exactly the case in which no inner pair of slots matches.
int edgeSlot(const LWPntID *points, int n, LWPntID p, LWPntID q) {
    for (int i = 0; i + 1 < n; ++i) {
        if (isEdge(points[i], points[i + 1], p, q)) return i + 1;
    }
    return 0;
}

// The new list of polygon X, whose partner is Y. False when a record is unusable, or when X's
// point count changed while it was being rewritten.
bool rewritePolygon(LWPolID x, LWPolID y, LWPntID p, LWPntID q, bool forward, LWPntID *list,
                    int &n, LWPntID &incoming) {
    const EDPolygonInfo *record = usablePolygonRecord(x);
    if (!record) return false;
    n = record->numPnts;
    int slot = edgeSlot(record->points, n, p, q);
    memcpy(list, record->points, sizeof(LWPntID) * static_cast<size_t>(n));

    if (!cornerBeyondEdge(y, p, q, forward, incoming)) return false;

    // The partner's record replaced X's; ask again before reading X's list.
    record = usablePolygonRecord(x);
    if (!record || record->numPnts != n) return false;

    // Forward replaces the edge's second point in X's order, backward its first.
    if (!forward) {
        slot -= 1;
        if (slot < 0) slot += n;
    }
    list[slot] = incoming;

    int start = 0;
    if (n > 3) {
        start = chooseStartCorner(list, n);
        if (start < 0) return false;
    }

    // Rotate so that the start corner comes first; the incoming point keeps its neighbours.
    const LWPntID *points = record->points;
    if (n - start > 0) memcpy(list, points + start, sizeof(LWPntID) * static_cast<size_t>(n - start));
    if (start > 0) memcpy(list + (n - start), points, sizeof(LWPntID) * static_cast<size_t>(start));
    slot -= start;
    if (slot < 0) slot += n;
    list[slot] = incoming;
    return true;
}

}  // namespace

bool cornerBeyondEdge(LWPolID poly, LWPntID p, LWPntID q, bool forward, LWPntID &corner) {
    const EDPolygonInfo *record = usablePolygonRecord(poly);
    if (!record) return false;
    const int n = record->numPnts;
    // k is the slot of the edge's second point; n stands for the closing edge, whose second
    // point is at slot 0.
    int k = n;
    for (int i = 0; i + 1 < n; ++i) {
        if (isEdge(record->points[i], record->points[i + 1], p, q)) {
            k = i + 1;
            break;
        }
    }
    if (forward) {
        k += 1;
        if (k >= n) k -= n;
    } else {
        k -= 2;
        if (k < 0) k += n;
    }
    corner = record->points[k];
    return true;
}

bool spinSharedEdge(LWPolID polyA, LWPolID polyB, LWPntID p, LWPntID q, bool forward) {
    LWPntID listA[MAX_POLY_POINTS];
    LWPntID listB[MAX_POLY_POINTS];
    int nA = 0;
    int nB = 0;
    LWPntID incomingA = nullptr;
    LWPntID incomingB = nullptr;

    // Both lists come from the host's unchanged lists, so a pair is rewritten whole or not at
    // all: nothing is changed until both are complete.
    if (!rewritePolygon(polyA, polyB, p, q, forward, listA, nA, incomingA)) return false;
    if (!rewritePolygon(polyB, polyA, p, q, forward, listB, nB, incomingB)) return false;

    carryUvs(polyA, polyB, incomingA, incomingB);

    const MeshEditOp *edit = activationState.editOp;
    edit->polPnts(edit->state, polyA, nA, listA);
    edit->polPnts(edit->state, polyB, nB, listB);
    return true;
}
