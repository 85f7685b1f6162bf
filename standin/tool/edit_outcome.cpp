#include "standin/tool/edit_outcome.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

namespace standin::tool {

namespace {

// An edge as one number, the smaller point in the upper half: numbers sort as their edges do.
using EdgeKey = std::uint64_t;

EdgeKey keyOf(PointIndex a, PointIndex b) {
    return (EdgeKey(std::min(a, b)) << 32) | std::max(a, b);
}

Edge edgeOf(EdgeKey key) { return {PointIndex(key >> 32), PointIndex(key & 0xFFFFFFFFu)}; }

// An edge and the number of polygons that have it.
struct EdgeUse {
    EdgeKey edge = 0;
    std::size_t polygons = 0;
};

// Sorts the keys ascending. A large object has millions of edges: they are sorted 16 bits at a
// time, least significant first, in four passes over them (a pass whose digit all keys share is
// left out), in place of a comparison sort's many more.
void sortKeys(std::vector<EdgeKey> &keys) {
    constexpr std::size_t FEW_KEYS = 4096;
    if (keys.size() <= FEW_KEYS) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    constexpr unsigned DIGIT_BITS = 16;
    constexpr std::size_t DIGITS = std::size_t{1} << DIGIT_BITS;
    std::vector<EdgeKey> sorted(keys.size());
    std::vector<std::size_t> start(DIGITS);
    for (unsigned shift = 0; shift < 64; shift += DIGIT_BITS) {
        std::fill(start.begin(), start.end(), 0);
        for (EdgeKey key : keys) ++start[(key >> shift) & (DIGITS - 1)];
        if (start[(keys[0] >> shift) & (DIGITS - 1)] == keys.size()) continue;
        std::size_t offset = 0;
        for (std::size_t &count : start) offset += std::exchange(count, offset);
        for (EdgeKey key : keys) sorted[start[(key >> shift) & (DIGITS - 1)]++] = key;
        keys.swap(sorted);
    }
}

// Appends the polygon's distinct edges to `edges`, so that a polygon counts once for each edge
// it has.
void appendEdgesOfPolygon(std::span<const PointIndex> points, std::vector<EdgeKey> &edges) {
    const std::size_t n = points.size();
    if (n < 2) return;
    const std::size_t sides = n == 2 ? 1 : n;
    const auto first = edges.end() - edges.begin();
    for (std::size_t k = 0; k < sides; ++k) {
        const PointIndex a = points[k];
        const PointIndex b = points[(k + 1) % n];
        if (a == b) continue;
        const EdgeKey key = keyOf(a, b);
        // An edge that a polygon runs along twice is still one of its edges; a short list is
        // searched, a long one sorted.
        if (n <= 8 && std::find(edges.begin() + first, edges.end(), key) != edges.end()) continue;
        edges.push_back(key);
    }
    if (n > 8) {
        std::sort(edges.begin() + first, edges.end());
        edges.erase(std::unique(edges.begin() + first, edges.end()), edges.end());
    }
}

// Every edge of the mesh, ascending, with its number of polygons.
std::vector<EdgeUse> edgeUses(const Mesh &mesh) {
    std::size_t corners = 0;
    for (const Polygon &polygon : mesh.polygons) corners += polygon.points.size();
    std::vector<EdgeKey> edges;
    edges.reserve(corners);
    for (const Polygon &polygon : mesh.polygons) appendEdgesOfPolygon(polygon.points, edges);
    sortKeys(edges);

    std::vector<EdgeUse> uses;
    uses.reserve(edges.size() / 2 + 1);
    for (std::size_t k = 0; k < edges.size();) {
        std::size_t end = k + 1;
        while (end < edges.size() && edges[end] == edges[k]) ++end;
        uses.push_back({edges[k], end - k});
        k = end;
    }
    return uses;
}

std::vector<Edge> edgesOfUses(const std::vector<EdgeUse> &uses) {
    std::vector<Edge> edges;
    edges.reserve(uses.size());
    for (const EdgeUse &use : uses) edges.push_back(edgeOf(use.edge));
    return edges;
}

// Where an outline starts and which way it reads: the same for every rotation and either
// winding of the same outline, the rotation that reads least, in whichever direction reads
// less, starting at an occurrence of the least point.
struct OutlineStart {
    std::size_t start = 0;
    bool forward = true;
};

PointIndex outlineAt(std::span<const PointIndex> points, OutlineStart from, std::size_t k) {
    const std::size_t n = points.size();
    return points[from.forward ? (from.start + k) % n : (from.start + n - k) % n];
}

bool readsLess(std::span<const PointIndex> points, OutlineStart a, OutlineStart b) {
    for (std::size_t k = 0; k < points.size(); ++k) {
        const PointIndex pa = outlineAt(points, a, k), pb = outlineAt(points, b, k);
        if (pa != pb) return pa < pb;
    }
    return false;
}

OutlineStart outlineStart(std::span<const PointIndex> points) {
    const PointIndex least = *std::min_element(points.begin(), points.end());
    OutlineStart best;
    bool found = false;
    for (std::size_t start = 0; start < points.size(); ++start) {
        if (points[start] != least) continue;
        for (bool forward : {true, false}) {
            const OutlineStart candidate{start, forward};
            if (!found || readsLess(points, candidate, best)) best = candidate;
            found = true;
        }
    }
    return best;
}

// The outlines of two point lists are the same outline.
bool sameOutline(std::span<const PointIndex> a, std::span<const PointIndex> b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    const OutlineStart startA = outlineStart(a), startB = outlineStart(b);
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (outlineAt(a, startA, k) != outlineAt(b, startB, k)) return false;
    }
    return true;
}

// `scratch` holds a copy of a long list while it is sorted; short lists are compared in place.
bool repeatsAPoint(std::span<const PointIndex> points, std::vector<PointIndex> &scratch) {
    constexpr std::size_t SHORT_LIST = 16;
    if (points.size() <= SHORT_LIST) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            for (std::size_t j = i + 1; j < points.size(); ++j) {
                if (points[i] == points[j]) return true;
            }
        }
        return false;
    }
    scratch.assign(points.begin(), points.end());
    std::sort(scratch.begin(), scratch.end());
    return std::adjacent_find(scratch.begin(), scratch.end()) != scratch.end();
}

// Of the polygons of `after` that now repeat the points of another, in any rotation or winding:
// all but the one that may stay in each set of one outline.
std::size_t repeatedPolygons(const Mesh &before, const Mesh &after) {
    // Every non-empty polygon's outline, read from its start, into one array.
    std::vector<PointIndex> outlines;
    struct Entry {
        std::size_t offset = 0;
        std::size_t size = 0;
        bool unchanged = false;  // the edit left the polygon's outline as it was
    };
    std::vector<Entry> entries;
    entries.reserve(after.polygons.size());
    for (std::size_t p = 0; p < after.polygons.size(); ++p) {
        std::span<const PointIndex> points = after.polygons[p].points;
        if (points.empty()) continue;
        const OutlineStart start = outlineStart(points);
        entries.push_back(
            {outlines.size(), points.size(),
             p < before.polygons.size() && sameOutline(before.polygons[p].points, points)});
        for (std::size_t k = 0; k < points.size(); ++k) {
            outlines.push_back(outlineAt(points, start, k));
        }
    }
    const auto less = [&](const Entry &a, const Entry &b) {
        if (a.size != b.size) return a.size < b.size;
        const PointIndex *outlineA = outlines.data() + a.offset;
        const PointIndex *outlineB = outlines.data() + b.offset;
        return std::lexicographical_compare(outlineA, outlineA + a.size, outlineB,
                                            outlineB + b.size);
    };
    std::sort(entries.begin(), entries.end(), less);

    // Of k polygons of one outline, k - 1 repeat another's; of the u among them that the edit
    // left as they were, u - 1 did so before.
    std::size_t repeated = 0;
    for (std::size_t k = 0; k < entries.size();) {
        std::size_t end = k + 1;
        std::size_t unchanged = entries[k].unchanged ? 1 : 0;
        while (end < entries.size() && !less(entries[k], entries[end])) {
            if (entries[end].unchanged) ++unchanged;
            ++end;
        }
        if (end - k > 1) repeated += end - k - std::max<std::size_t>(unchanged, 1);
        k = end;
    }
    return repeated;
}

}  // namespace

std::vector<Edge> edgesOf(const Mesh &mesh) { return edgesOfUses(edgeUses(mesh)); }

std::vector<Edge> edgesOnlyIn(const std::vector<Edge> &a, const std::vector<Edge> &b) {
    std::vector<Edge> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

EditOutcome outcomeOf(const Mesh &before, const Mesh &after) {
    EditOutcome outcome;
    const std::vector<EdgeUse> usesBefore = edgeUses(before);
    const std::vector<EdgeUse> usesAfter = edgeUses(after);

    // One walk along both ascending lists: the edges only one side has, and the edges of more
    // than two polygons after that had at most two before (or did not exist).
    auto old = usesBefore.begin();
    for (const EdgeUse &use : usesAfter) {
        while (old != usesBefore.end() && old->edge < use.edge) {
            ++outcome.edgesGone;
            ++old;
        }
        const bool existed = old != usesBefore.end() && old->edge == use.edge;
        if (!existed) ++outcome.edgesNew;
        if (use.polygons > 2 && (!existed || old->polygons <= 2)) ++outcome.crowdedEdges;
        if (existed) ++old;
    }
    outcome.edgesGone += std::size_t(usesBefore.end() - old);

    outcome.repeatedPolygons = repeatedPolygons(before, after);
    std::vector<PointIndex> scratch;
    // Most polygons repeat no point: the polygon before the edit is looked at only when so.
    for (std::size_t p = 0; p < after.polygons.size(); ++p) {
        if (!repeatsAPoint(after.polygons[p].points, scratch)) continue;
        if (p < before.polygons.size() && repeatsAPoint(before.polygons[p].points, scratch)) {
            continue;
        }
        ++outcome.polygonsWithRepeatedPoint;
    }
    return outcome;
}

}  // namespace standin::tool
