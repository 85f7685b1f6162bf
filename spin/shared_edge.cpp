#include "spin/shared_edge.h"

#include "host/activation.h"
#include "spin/host_records.h"
#include "spin/rewrite.h"

#include <stdlib.h>
#include <string.h>

namespace {

struct SharedEdge {
    LWPntID firstShared;   // the shared point found first, in polyA's order
    LWPntID secondShared;  // the one found second
};

// Copies a polygon's point list, so that both lists can be compared without reading a record
// after the next polyInfo call. False when the polygon's record is unusable.
bool copyPointList(LWPolID polygon, LWPntID *points, int &count) {
    const EDPolygonInfo *record = usablePolygonRecord(polygon);
    if (!record) return false;
    count = record->numPnts;
    memcpy(points, record->points, sizeof(LWPntID) * static_cast<size_t>(count));
    return true;
}

// True when polyA and polyB share exactly two points that are neighbours in both lists.
bool findSharedEdge(LWPolID polyA, LWPolID polyB, SharedEdge &edge) {
    LWPntID pointsA[MAX_POLY_POINTS];
    LWPntID pointsB[MAX_POLY_POINTS];
    int nA = 0;
    int nB = 0;
    if (!copyPointList(polyA, pointsA, nA) || !copyPointList(polyB, pointsB, nB)) return false;

    // Matching stops storing at a third shared point: the pair can no longer qualify.
    LWPntID shared[3] = {};
    int matches = 0;
    int dA = 0;
    int dB = 0;
    for (int j = 0; j < nA; ++j) {
        for (int k = 0; k < nB; ++k) {
            if (matches == 3) break;
            if (pointsA[j] != pointsB[k]) continue;
            shared[matches] = pointsA[j];
            if (matches == 0) {
                dA = j;
                dB = k;
            } else {
                dA -= j;
                dB -= k;
            }
            ++matches;
        }
    }
    if (matches != 2) return false;

    // The last and the first point of a list are neighbours too.
    int stepA = abs(dA);
    if (stepA == nA - 1) stepA = 1;
    int stepB = abs(dB);
    if (stepB == nB - 1) stepB = 1;
    if (stepA != 1 || stepB != 1) return false;

    edge.firstShared = shared[0];
    edge.secondShared = shared[1];
    return true;
}

// Counts the points of a polygon that lie strictly in negative x. False when a record is
// missing: without every position the direction cannot be decided.
bool countNegativeX(LWPolID polygon, int &negatives) {
    LWPntID points[MAX_POLY_POINTS];
    int count = 0;
    if (!copyPointList(polygon, points, count)) return false;
    for (int i = 0; i < count; ++i) {
        const EDPointInfo *point = pointRecord(points[i]);
        if (!point) return false;
        if (point->position[0] < 0.0) ++negatives;
    }
    return true;
}

}  // namespace

bool trySpinPair(LWPolID polyA, LWPolID polyB, bool symmetryPlanePass, bool forward) {
    SharedEdge edge;
    if (!findSharedEdge(polyA, polyB, edge)) return false;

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
        if (!countNegativeX(polyA, negatives) || !countNegativeX(polyB, negatives)) return false;
        if (negatives > 0) direction = !forward;
    }

    return spinSharedEdge(polyA, polyB, edge.secondShared, edge.firstShared, direction);
}
