#include "spin/start_corner.h"

#include "spin/host_records.h"
#include "spin/poly_list.h"

#include <math.h>

namespace {

// Every product and sum is rounded on its own (the build forbids fused multiply-add), because
// ties between corners are settled by the computed values.
void scaleToUnit(double v[3], double squaredLength) {
    const double length = sqrt(squaredLength);
    if (length > 0.0) {
        const double r = 1.0 / length;
        v[0] *= r;
        v[1] *= r;
        v[2] *= r;
    } else {
        v[0] = 0.0;
        v[1] = 0.0;
        v[2] = 0.0;
    }
}

double dot(const double a[3], const double b[3]) {
    if constexpr (X87_SUM_GROUPING) {
        return (a[2] * b[2] + a[0] * b[0]) + a[1] * b[1];
    } else {
        return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
    }
}

void normalizeCornerNormal(double n[3]) {
    if constexpr (X87_SUM_GROUPING) {
        scaleToUnit(n, (n[2] * n[2] + n[1] * n[1]) + n[0] * n[0]);
    } else {
        normalize3(n);
    }
}

}  // namespace

void normalize3(double v[3]) { scaleToUnit(v, (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]); }

int chooseStartCorner(const LWPntID *pointList, int pointCount) {
    const int n = pointCount;
    // Entry k holds in turn a position, the unit edge arriving at corner k, and its normal.
    double w[MAX_POLY_POINTS + 1][3];

    for (int i = 0; i < n; ++i) {
        const EDPointInfo *point = pointRecord(pointList[i]);
        if (!point) return -1;
        w[i + 1][0] = point->position[0];
        w[i + 1][1] = point->position[1];
        w[i + 1][2] = point->position[2];
    }
    // The last point stands before the first.
    w[0][0] = w[n][0];
    w[0][1] = w[n][1];
    w[0][2] = w[n][2];

    for (int i = 0; i < n; ++i) {
        w[i][0] = w[i + 1][0] - w[i][0];
        w[i][1] = w[i + 1][1] - w[i][1];
        w[i][2] = w[i + 1][2] - w[i][2];
        normalize3(w[i]);
    }
    // The edge arriving at corner 0 is also the one leaving the last corner.
    w[n][0] = w[0][0];
    w[n][1] = w[0][1];
    w[n][2] = w[0][2];

    double sum[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        const double *a = w[i];
        const double *b = w[i + 1];
        const double d = dot(a, b);
        const double c = d < -1.0 ? -1.0 : (d > 1.0 ? 1.0 : d);
        const double angle = acos(c);
        double normal[3] = {
            a[1] * b[2] - a[2] * b[1],
            a[2] * b[0] - a[0] * b[2],
            a[0] * b[1] - a[1] * b[0],
        };
        normalizeCornerNormal(normal);
        w[i][0] = normal[0];
        w[i][1] = normal[1];
        w[i][2] = normal[2];
        sum[0] = sum[0] + normal[0] * angle;
        sum[1] = sum[1] + normal[1] * angle;
        sum[2] = sum[2] + normal[2] * angle;
    }

    // Ties go to the lowest index; a score of 0, below, or NaN is never chosen.
    double best = 0.0;
    int index = 0;
    for (int i = 0; i < n; ++i) {
        const double score = X87_SUM_GROUPING ? dot(sum, w[i]) : dot(w[i], sum);
        if (score > best) {
            best = score;
            index = i;
        }
    }
    return index;
}
