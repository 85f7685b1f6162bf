#include "spin/rewrite.h"

#include "host/activation.h"
#include "spin/host_records.h"
#include "spin/poly_list.h"
#include "spin/start_corner.h"
#include "spin/vmap_carry.h"

#include <string.h>

namespace {

bool isEdge(LWPntID a, LWPntID b, LWPntID p, LWPntID q) {
    return (a == p && b == q) || (a == q && b == p);
}

// The slot of the second point of the edge p-q in the list's own order: 0 when no inner pair
// of slots matches, which is exactly the case of the closing edge.
int edgeSlot(const PolygonPoints &poly, LWPntID p, LWPntID q) {
    for (int i = 0; i + 1 < poly.count; ++i) {
        if (isEdge(poly.points[i], poly.points[i + 1], p, q)) return i + 1;
    }
    return 0;
}

// The corner of `poly` just beyond the edge whose second point, in the list's own order, is at
// `end`: forward, the point after that one; backward, the point before the edge's first.
LWPntID cornerBeyondEdge(const PolygonPoints &poly, int end, bool forward) {
    const int n = poly.count;
    int k = end;
    if (forward) {
        k += 1;
        if (k >= n) k -= n;
    } else {
        k -= 2;
        if (k < 0) k += n;
    }
    return poly.points[k];
}

void copyPoints(LWPntID *to, const LWPntID *from, int count) {
    memcpy(to, from, sizeof(LWPntID) * static_cast<size_t>(count));
}

// The new list of polygon X, whose partner is Y, built from both unchanged lists; the shared
// edge's second point is at slot `endInX` of X and `endInY` of Y. False when the host gives no
// record for a point of the new list.
bool rewritePolygon(const PolygonPoints &x, int endInX, const PolygonPoints &y, int endInY,
                    bool forward, LWPntID *list, LWPntID &incoming) {
    const int n = x.count;
    int slot = endInX;
    incoming = cornerBeyondEdge(y, endInY, forward);

    // Forward replaces the edge's second point in X's order, backward its first.
    if (!forward) {
        slot -= 1;
        if (slot < 0) slot += n;
    }
    // Only a two-point partner (or a list that repeats a point) can hand over a point X already
    // holds elsewhere; taking it would leave X with a point twice and one of its corners gone,
    // so such a pair is left as it is. The list is copied on the way: a polygon has few points.
    bool held = false;
    for (int i = 0; i < n; ++i) {
        list[i] = x.points[i];
        held |= i != slot && x.points[i] == incoming;
    }
    if (held) return false;
    list[slot] = incoming;

    int start = 0;
    if (n > 3) {
        start = chooseStartCorner(list, n);
        if (start < 0) return false;
    }
    if (start == 0) return true;

    // Rotate so that the start corner comes first; the incoming point keeps its neighbours.
    if (n - start > 0) copyPoints(list, x.points + start, n - start);
    if (start > 0) copyPoints(list + (n - start), x.points, start);
    slot -= start;
    if (slot < 0) slot += n;
    list[slot] = incoming;
    return true;
}

}  // namespace

bool spinSharedEdge(LWPolID polyA, LWPolID polyB, LWPntID p, LWPntID q, bool forward) {
    CopiedPair pair;
    if (!copyPairPoints(polyA, polyB, pair)) return false;
    return spinSharedEdgeOf(pair.a, pair.b, p, q, forward);
}

bool spinSharedEdgeOf(const PolygonPoints &a, const PolygonPoints &b, LWPntID p, LWPntID q,
                      bool forward) {
    return spinSharedEdgeAt(a, edgeSlot(a, p, q), b, edgeSlot(b, p, q), forward);
}

bool spinSharedEdgeAt(const PolygonPoints &a, int endInA, const PolygonPoints &b, int endInB,
                      bool forward) {
    LWPntID listA[MAX_POLY_POINTS];
    LWPntID listB[MAX_POLY_POINTS];
    LWPntID incomingA = nullptr;
    LWPntID incomingB = nullptr;

    // Both lists come from the unchanged lists, so a pair is rewritten whole or not at all:
    // nothing is changed until both are complete.
    if (!rewritePolygon(a, endInA, b, endInB, forward, listA, incomingA)) return false;
    if (!rewritePolygon(b, endInB, a, endInA, forward, listB, incomingB)) return false;

    carryPerPolygonValues(a.polygon, b.polygon, incomingA, incomingB);

    const MeshEditOp *edit = activationState.editOp;
    edit->polPnts(edit->state, a.polygon, a.count, listA);
    edit->polPnts(edit->state, b.polygon, b.count, listB);
    return true;
}
