#include "spin/start_corner.h"

#include "spin/host_records.h"
#include "spin/poly_list.h"

#include <math.h>

namespace {

struct Vector {
    double x, y, z;
};

// Every product and sum is rounded on its own (the build forbids fused multiply-add), because
// ties between corners are settled by the computed values.
Vector scaledToUnit(const Vector &v, double squaredLength) {
    const double length = sqrt(squaredLength);
    if (!(length > 0.0)) return {0.0, 0.0, 0.0};
    const double r = 1.0 / length;
    return {v.x * r, v.y * r, v.z * r};
}

Vector unitEdge(const Vector &from, const Vector &to) {
    const Vector edge = {to.x - from.x, to.y - from.y, to.z - from.z};
    return scaledToUnit(edge, (edge.x * edge.x + edge.y * edge.y) + edge.z * edge.z);
}

double dot(const Vector &a, const Vector &b) {
    if constexpr (X87_SUM_GROUPING) {
        return (a.z * b.z + a.x * b.x) + a.y * b.y;
    } else {
        return (a.x * b.x + a.y * b.y) + a.z * b.z;
    }
}

Vector unitCornerNormal(const Vector &a, const Vector &b) {
    const Vector n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    if constexpr (X87_SUM_GROUPING) {
        return scaledToUnit(n, (n.z * n.z + n.y * n.y) + n.x * n.x);
    } else {
        return scaledToUnit(n, (n.x * n.x + n.y * n.y) + n.z * n.z);
    }
}

}  // namespace

void normalize3(double v[3]) {
    const Vector unit = scaledToUnit({v[0], v[1], v[2]}, (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
    v[0] = unit.x;
    v[1] = unit.y;
    v[2] = unit.z;
}

int chooseStartCorner(const LWPntID *pointList, int pointCount) {
    const int n = pointCount;
    // Outside these bounds the table would not hold the polygon; corner 0 is as good as any.
    if (n < 4 || n > MAX_POLY_POINTS) return 0;
    // Entry k holds in turn a position, the unit edge arriving at corner k, and its normal, one
    // array per axis. The values just computed are carried along in locals rather than read
    // back from the table, and no step reads two axes with one load of values it has just
    // stored one by one: such loads wait for the stores to reach the cache.
    double x[MAX_POLY_POINTS + 1];
    double y[MAX_POLY_POINTS + 1];
    double z[MAX_POLY_POINTS + 1];
    auto entry = [&](int k) { return Vector{x[k], y[k], z[k]}; };
    auto store = [&](int k, const Vector &v) {
        x[k] = v.x;
        y[k] = v.y;
        z[k] = v.z;
    };

    for (int i = 0; i < n; ++i) {
        const EDPointInfo *point = pointRecord(pointList[i]);
        if (!point) return -1;
        x[i + 1] = point->position[0];
        y[i + 1] = point->position[1];
        z[i + 1] = point->position[2];
    }

    // The last point stands before the first.
    Vector previous = entry(n);
    for (int i = 0; i < n; ++i) {
        const Vector position = entry(i + 1);
        store(i, unitEdge(previous, position));
        previous = position;
    }
    // The edge arriving at corner 0 is also the one leaving the last corner.
    store(n, entry(0));

    Vector sum = {0.0, 0.0, 0.0};
    Vector arriving = entry(0);
    for (int i = 0; i < n; ++i) {
        const Vector leaving = entry(i + 1);
        const double d = dot(arriving, leaving);
        const double angle = acos(d < -1.0 ? -1.0 : (d > 1.0 ? 1.0 : d));
        const Vector normal = unitCornerNormal(arriving, leaving);
        store(i, normal);
        sum = {sum.x + normal.x * angle, sum.y + normal.y * angle, sum.z + normal.z * angle};
        arriving = leaving;
    }

    // Ties go to the lowest index; a score of 0, below, or NaN is never chosen.
    double best = 0.0;
    int index = 0;
    for (int i = 0; i < n; ++i) {
        const double score = X87_SUM_GROUPING ? dot(sum, entry(i)) : dot(entry(i), sum);
        if (score > best) {
            best = score;
            index = i;
        }
    }
    return index;
}
