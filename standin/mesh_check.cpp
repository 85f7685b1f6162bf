/*
 * Compares two meshes in stages and returns the text of the first problem, with an empty string
 * meaning none. checkSpinEdit first has checkUnchangedParts establish that both meshes have the
 * same polygon count, which lets the later stages use one index for both. It then vets the rewrite
 * counts and pair indices, requires identical lists outside the pairs, and hands each pair to
 * checkPair. That function reduces each polygon's change to one point that left and one that
 * entered, then tests these against the partner's old list. Nothing is kept between calls.
 */
#include "standin/mesh_check.h"

#include <algorithm>
#include <optional>
#include <span>

namespace standin {

namespace {

using PointSpan = std::span<const PointIndex>;

bool contains(PointSpan list, PointIndex point) {
    return std::find(list.begin(), list.end(), point) != list.end();
}

std::string polygonName(PolygonIndex index) { return "polygon " + std::to_string(index); }

// The one point a spin swaps in a polygon's list.
struct Replacement {
    PointIndex left;
    PointIndex entered;
};

// When `after` is `before` rotated, with exactly one slot holding a point that was not in the
// polygon, and the point of that slot gone from it: which point left and which entered.
std::optional<Replacement> oneSlotReplaced(PointSpan before, PointSpan after) {
    const std::size_t n = before.size();
    // Equal sizes keep every index into `after` below in range.
    if (n == 0 || after.size() != n) return std::nullopt;
    for (std::size_t rotation = 0; rotation < n; ++rotation) {
        std::size_t mismatches = 0;
        std::size_t slot = 0;
        // Stops at the second mismatch, since this rotation is then ruled out.
        for (std::size_t i = 0; i < n && mismatches < 2; ++i) {
            if (after[i] != before[(i + rotation) % n]) {
                ++mismatches;
                slot = i;
            }
        }
        // Zero mismatches is rejected too, so a list that was merely rotated, or not changed at
        // all, yields no replacement.
        if (mismatches != 1) continue;
        // Example: before {0, 1, 2, 3} and after {2, 3, 0, 4} agree at rotation 2 except in slot
        // 3, so before[(3 + 2) % 4] = 1 left and 4 entered.
        const Replacement replacement{before[(slot + rotation) % n], after[slot]};
        // Guards against repeated points: {1, 2, 3} becoming {1, 2, 2} differs in one slot, but 2
        // was already there, so nothing new entered. A later rotation may still fit.
        if (contains(before, replacement.entered) || contains(after, replacement.left)) continue;
        return replacement;
    }
    return std::nullopt;
}

std::string checkUnchangedParts(const Mesh &before, const Mesh &after) {
    if (after.points.size() != before.points.size()) {
        return "the mesh has " + std::to_string(after.points.size()) + " points, had " +
               std::to_string(before.points.size());
    }
    for (std::size_t p = 0; p < before.points.size(); ++p) {
        if (!(after.points[p] == before.points[p])) return "point " + std::to_string(p) + " moved";
    }
    if (after.polygons.size() != before.polygons.size()) {
        return "the mesh has " + std::to_string(after.polygons.size()) + " polygons, had " +
               std::to_string(before.polygons.size());
    }
    for (std::size_t p = 0; p < before.polygons.size(); ++p) {
        const Polygon &old = before.polygons[p];
        const Polygon &now = after.polygons[p];
        const auto name = polygonName(PolygonIndex(p));
        if (now.selected != old.selected || now.type != old.type || now.surface != old.surface ||
            now.part != old.part || now.group != old.group || now.object != old.object) {
            return name + ": selection, type or tags changed";
        }
        if (now.points.size() != old.points.size()) {
            return name + " has " + std::to_string(now.points.size()) + " points, had " +
                   std::to_string(old.points.size());
        }
        for (PointIndex point : now.points) {
            // Equality with the size is already out of range, as indices start at 0.
            if (point >= after.points.size()) {
                return name + " names point " + std::to_string(point) + ", which does not exist";
            }
        }
    }
    if (after.uvMaps.size() != before.uvMaps.size()) {
        return "the mesh has " + std::to_string(after.uvMaps.size()) + " UV maps, had " +
               std::to_string(before.uvMaps.size());
    }
    // Maps are matched by position, so the same maps in another order are reported as renamed.
    for (std::size_t m = 0; m < before.uvMaps.size(); ++m) {
        const UvMap &old = before.uvMaps[m];
        const UvMap &now = after.uvMaps[m];
        if (now.name != old.name) return "UV map " + std::to_string(m) + " renamed to " + now.name;
        if (now.perPoint != old.perPoint)
            return "UV map " + old.name + ": per-point values changed";
    }
    if (after.otherMaps.size() != before.otherMaps.size()) {
        return "the mesh has " + std::to_string(after.otherMaps.size()) +
               " maps of other types, had " + std::to_string(before.otherMaps.size());
    }
    for (std::size_t m = 0; m < before.otherMaps.size(); ++m) {
        const VertexMap &old = before.otherMaps[m];
        const VertexMap &now = after.otherMaps[m];
        if (now.name != old.name || now.type != old.type || now.dimension != old.dimension)
            return "map " + old.name + " changed its name, type or dimension";
        if (now.perPoint != old.perPoint) return "map " + old.name + ": per-point values changed";
    }
    return {};
}

// Needs both pair indices to be in range for both meshes; checkSpinEdit makes sure of that before
// calling. Example: A {0, 1, 2, 3} and B {1, 0, 4, 5} share edge 0-1. After a spin to edge 2-4
// they are {2, 3, 0, 4} and {4, 5, 1, 2}: A lost 1 and gained 4, B lost 0 and gained 2. Points 1
// and 4 are in old B, 0 and 2 in old A, so the pair passes.
std::string checkPair(const Mesh &before, const Mesh &after, const PolygonPair &pair) {
    PointSpan oldA = before.polygons[pair.a].points;
    PointSpan oldB = before.polygons[pair.b].points;
    const auto a = oneSlotReplaced(oldA, after.polygons[pair.a].points);
    const auto b = oneSlotReplaced(oldB, after.polygons[pair.b].points);
    // Both results must hold a value before the tests below dereference them.
    for (const auto &[replacement, index] : {std::pair{a, pair.a}, std::pair{b, pair.b}}) {
        if (!replacement) {
            return polygonName(index) + ": the new list is not the old one rotated with one " +
                   "point replaced";
        }
    }
    const std::string pairName =
        "pair (" + std::to_string(pair.a) + ", " + std::to_string(pair.b) + ")";
    // Polygons that run the same way along the edge both give up the same end of it.
    if (!contains(oldB, a->left) || !contains(oldA, b->left)) {
        return pairName + ": the points that left are not the two ends of a shared edge";
    }
    // Looks in B's old list, not its new one, because the entering point has to be one B had
    // before the edit.
    if (!contains(oldB, a->entered)) {
        return pairName + ": point " + std::to_string(a->entered) + " entered " +
               polygonName(pair.a) + " but was not in " + polygonName(pair.b);
    }
    if (!contains(oldA, b->entered)) {
        return pairName + ": point " + std::to_string(b->entered) + " entered " +
               polygonName(pair.b) + " but was not in " + polygonName(pair.a);
    }
    return {};
}

}  // namespace

std::string checkSpinEdit(const Mesh &before, const Mesh &after,
                          const std::vector<PolygonPair> &spunPairs,
                          const std::vector<std::uint32_t> &polPntsCalls) {
    // Has to run first: the loops below index both meshes up to the polygon count of `before`.
    if (std::string problem = checkUnchangedParts(before, after); !problem.empty()) return problem;

    const std::size_t polygonCount = before.polygons.size();
    if (polPntsCalls.size() != polygonCount) {
        return "polPnts counts cover " + std::to_string(polPntsCalls.size()) +
               " polygons, the mesh has " + std::to_string(polygonCount);
    }
    for (std::size_t p = 0; p < polygonCount; ++p) {
        // A count of zero passes here, even for a polygon in a pair; whether its list changed as
        // needed is left to checkPair.
        if (polPntsCalls[p] > 1) {
            return polygonName(PolygonIndex(p)) + " rewritten " + std::to_string(polPntsCalls[p]) +
                   " times";
        }
    }

    std::vector<bool> inPair(polygonCount, false);
    for (const PolygonPair &pair : spunPairs) {
        for (PolygonIndex index : {pair.a, pair.b}) {
            // The range test comes before the lookup in inPair, which has one flag per polygon.
            if (index >= polygonCount) return "spun pair names missing " + polygonName(index);
            // Also catches a pair that names one polygon twice: `a` sets the flag and `b` then
            // finds it set.
            if (inPair[index]) return polygonName(index) + " is in two spun pairs";
            inPair[index] = true;
        }
    }
    for (std::size_t p = 0; p < polygonCount; ++p) {
        // The comparison is exact, so outside the pairs even a rotated list counts as a change.
        // With no pairs given, every polygon must keep its list as it was.
        if (!inPair[p] && after.polygons[p].points != before.polygons[p].points) {
            return polygonName(PolygonIndex(p)) + " changed but is in no spun pair";
        }
    }
    for (const PolygonPair &pair : spunPairs) {
        if (std::string problem = checkPair(before, after, pair); !problem.empty()) return problem;
    }
    return {};
}

}  // namespace standin
