#include "spin/shared_edge.h"

#include "host/activation.h"
#include "spin/host_records.h"
#include "spin/rewrite.h"

#include <stdlib.h>

namespace {

struct SharedEdge {
    LWPntID firstShared;   // the shared point found first, in polyA's order
    LWPntID secondShared;  // the one found second
    int endInA;            // the slot of the edge's second point in each list's order, 0 for
    int endInB;            // the closing edge
};

// The slot of the second point of the edge between slots `one` and `other`, neighbours.
int edgeEndBetween(int one, int other) {
    const int low = one < other ? one : other;
    const int high = one ^ other ^ low;
    return high == low + 1 ? high : 0;
}

// True when the polygons share exactly two points that are neighbours in both lists.
bool findSharedEdge(const PolygonPoints &a, const PolygonPoints &b, SharedEdge &edge) {
    // The slots of each shared point in both lists. Matching stops at a third shared point: the
    // pair can no longer qualify.
    int matches = 0;
    int inA[3] = {};
    int inB[3] = {};
    for (int j = 0; j < a.count; ++j) {
        for (int k = 0; k < b.count; ++k) {
            if (matches == 3) break;
            if (a.points[j] != b.points[k]) continue;
            inA[matches] = j;
            inB[matches] = k;
            ++matches;
        }
    }
    if (matches != 2) return false;

    // The last and the first point of a list are neighbours too.
    int stepA = abs(inA[0] - inA[1]);
    if (stepA == a.count - 1) stepA = 1;
    int stepB = abs(inB[0] - inB[1]);
    if (stepB == b.count - 1) stepB = 1;
    if (stepA != 1 || stepB != 1) return false;

    // Exactly two matches of neighbours: two different points, each once in each list.
    edge.firstShared = a.points[inA[0]];
    edge.secondShared = a.points[inA[1]];
    edge.endInA = edgeEndBetween(inA[0], inA[1]);
    edge.endInB = edgeEndBetween(inB[0], inB[1]);
    return true;
}

// Counts the points of a polygon that lie strictly in negative x. False when a point has no
// record: without every position the direction cannot be decided.
bool countNegativeX(const PolygonPoints &polygon, int &negatives) {
    for (int i = 0; i < polygon.count; ++i) {
        const EDPointInfo *point = pointRecord(polygon.points[i]);
        if (!point) return false;
        if (point->position[0] < 0.0) ++negatives;
    }
    return true;
}

}  // namespace

bool trySpinPair(LWPolID polyA, LWPolID polyB, bool symmetryPlanePass, bool forward) {
    // Each list is copied once, so that both can be compared, and later rewritten, without
    // reading a record after the next polyInfo call.
    CopiedPair pair;
    if (!copyPairPoints(polyA, polyB, pair)) return false;
    return trySpinCopiedPair(pair.a, pair.b, symmetryPlanePass, forward);
}

bool trySpinCopiedPair(const PolygonPoints &a, const PolygonPoints &b, bool symmetryPlanePass,
                       bool forward) {
    SharedEdge edge;
    if (!findSharedEdge(a, b, edge)) return false;

    // An edge lying exactly in the symmetry plane waits for the plain pass, so that pairs on
    // either side of the plane get their chance first. -0.0 lies in the plane, NaN does not.
    if (symmetryPlanePass) {
        const EDPointInfo *first = pointRecord(edge.firstShared);
        if (!first) return false;
        if (first->position[0] == 0.0) {
            const EDPointInfo *second = pointRecord(edge.secondShared);
            if (!second) return false;
            if (second->position[0] == 0.0) return false;
        }
    }

    // The mirrored half turns the other way, so that a symmetric selection spins symmetrically.
    bool direction = forward;
    if (activationState.symmetryMode != 0) {
        int negatives = 0;
        if (!countNegativeX(a, negatives) || !countNegativeX(b, negatives)) return false;
        if (negatives > 0) direction = !forward;
    }

    return spinSharedEdgeAt(a, edge.endInA, b, edge.endInB, direction);
}
