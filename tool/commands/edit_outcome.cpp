#include "tool/commands/edit_outcome.h"

#include "tool/errors.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace tolvanex {

namespace {

// An edge as one number, the smaller point in the upper half: numbers sort as their edges do.
using EdgeKey = std::uint64_t;

EdgeKey keyOf(PointIndex a, PointIndex b) {
    return (EdgeKey(std::min(a, b)) << 32) | std::max(a, b);
}

Edge edgeOf(EdgeKey key) { return {PointIndex(key >> 32), PointIndex(key & 0xFFFFFFFFu)}; }

// Calls `use(smaller, larger)` once for each distinct edge of the polygon, so that a polygon
// counts once for each edge it has, however often it runs along it. A short list is searched,
// a long one sorted in `scratch`.
template <typename Use>
void forEachEdgeOfPolygon(std::span<const PointIndex> points, std::vector<EdgeKey> &scratch,
                          Use use) {
    const std::size_t n = points.size();
    if (n < 2) return;
    if (n == 3 && points[0] != points[1] && points[1] != points[2] && points[2] != points[0]) {
        // Most polygons: a triangle of three points has three edges.
        for (std::size_t k = 0; k < 3; ++k) {
            const PointIndex a = points[k], b = points[k == 2 ? 0 : k + 1];
            use(std::min(a, b), std::max(a, b));
        }
        return;
    }
    const std::size_t sides = n == 2 ? 1 : n;
    constexpr std::size_t SHORT_LIST = 8;
    if (n <= SHORT_LIST) {
        std::array<EdgeKey, SHORT_LIST> seen;
        std::size_t count = 0;
        for (std::size_t k = 0; k < sides; ++k) {
            const PointIndex a = points[k], b = points[k + 1 == n ? 0 : k + 1];
            if (a == b) continue;
            const EdgeKey key = keyOf(a, b);
            if (std::find(seen.begin(), seen.begin() + count, key) != seen.begin() + count) {
                continue;
            }
            seen[count++] = key;
            use(std::min(a, b), std::max(a, b));
        }
        return;
    }
    scratch.clear();
    for (std::size_t k = 0; k < sides; ++k) {
        const PointIndex a = points[k], b = points[k + 1 == n ? 0 : k + 1];
        if (a != b) scratch.push_back(keyOf(a, b));
    }
    std::sort(scratch.begin(), scratch.end());
    scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
    for (EdgeKey key : scratch) {
        const Edge edge = edgeOf(key);
        use(edge.first, edge.second);
    }
}

// Sorts the values by their bits from `lowBit` below `highBit`; values whose bits there agree
// must come in ascending order of the others, and stay so. Millions of values are sorted 11 bits
// at a time, least significant first, each pass keeping the order of values of one digit (a pass
// whose digit all values share is left out), in place of a comparison sort's many more passes.
template <typename Value>
void radixSort(std::span<Value> values, std::vector<Value> &scratch, unsigned lowBit,
               unsigned highBit) {
    constexpr std::size_t FEW_VALUES = 4096;
    if (values.size() <= FEW_VALUES) {
        std::sort(values.begin(), values.end());
        return;
    }
    constexpr unsigned DIGIT_BITS = 11;
    constexpr std::size_t DIGITS = std::size_t{1} << DIGIT_BITS;
    scratch.resize(values.size());
    Value *from = values.data(), *to = scratch.data();
    std::array<std::size_t, DIGITS> start;
    for (unsigned shift = lowBit; shift < highBit; shift += DIGIT_BITS) {
        const auto digitOf = [&](Value value) {
            return std::size_t(value >> shift) & (DIGITS - 1);
        };
        start.fill(0);
        for (std::size_t k = 0; k < values.size(); ++k) ++start[digitOf(from[k])];
        if (start[digitOf(from[0])] == values.size()) continue;
        std::size_t offset = 0;
        for (std::size_t &count : start) offset += std::exchange(count, offset);
        for (std::size_t k = 0; k < values.size(); ++k) to[start[digitOf(from[k])]++] = from[k];
        std::swap(from, to);
    }
    if (from != values.data()) std::copy(from, from + values.size(), values.data());
}

// Every use of an edge by a polygon, grouped by the edge's smaller point: a group holds the
// larger points of its uses, ascending, so that the groups read in order give the edges in
// ascending order, each as often as polygons have it. With a group per point of the mesh, a
// large object is laid out by counting, and only each point's few uses are sorted. A mesh whose
// polygons name points it lacks (as tests build) has a group per point its polygons name.
class EdgeUses {
public:
    explicit EdgeUses(const Mesh &mesh) {
        std::vector<EdgeKey> scratch;
        if (!countUses(mesh, scratch)) {
            for (const Polygon &polygon : mesh.polygons) {
                groupPoints_.insert(groupPoints_.end(), polygon.points.begin(),
                                    polygon.points.end());
            }
            std::sort(groupPoints_.begin(), groupPoints_.end());
            groupPoints_.erase(std::unique(groupPoints_.begin(), groupPoints_.end()),
                               groupPoints_.end());
            countUses(mesh, scratch);
        }
        // start_[g + 1] holds group g's count: from now on start_[g] is where group g begins.
        for (std::size_t g = 1; g < start_.size(); ++g) start_[g] += start_[g - 1];
        larger_.resize(start_.back());
        for (const Polygon &polygon : mesh.polygons) {
            forEachEdgeOfPolygon(polygon.points, scratch, [&](PointIndex a, PointIndex b) {
                larger_[start_[groupOf(a)]++] = b;
            });
        }
        // Each group's start moved to the next one's: move them back.
        for (std::size_t g = start_.size() - 1; g > 0; --g) start_[g] = start_[g - 1];
        start_[0] = 0;
        std::vector<PointIndex> sortScratch;
        for (std::size_t g = 0; g < groups(); ++g) sortGroup(g, sortScratch);
    }

    std::size_t groups() const { return start_.size() - 1; }
    PointIndex pointOf(std::size_t group) const {
        return groupPoints_.empty() ? PointIndex(group) : groupPoints_[group];
    }
    std::size_t begin(std::size_t group) const { return start_[group]; }
    std::size_t end(std::size_t group) const { return start_[group + 1]; }
    PointIndex larger(std::size_t use) const { return larger_[use]; }

private:
    std::size_t groupOf(PointIndex point) const {
        if (groupPoints_.empty()) return point;
        return std::size_t(std::lower_bound(groupPoints_.begin(), groupPoints_.end(), point) -
                           groupPoints_.begin());
    }

    // Counts each group's uses into start_[group + 1]; false when a polygon names a point that
    // has no group. Uses are counted in 32 bits: an object of more is refused.
    bool countUses(const Mesh &mesh, std::vector<EdgeKey> &scratch) {
        const std::size_t groups = groupPoints_.empty() ? mesh.points.size() : groupPoints_.size();
        start_.assign(groups + 1, 0);
        bool grouped = true;
        std::size_t uses = 0;
        for (const Polygon &polygon : mesh.polygons) {
            forEachEdgeOfPolygon(polygon.points, scratch, [&](PointIndex a, PointIndex) {
                const std::size_t group = groupOf(a);
                if (group < groups) {
                    ++start_[group + 1];
                } else {
                    grouped = false;
                }
            });
            if (!grouped) return false;
            uses += polygon.points.size();  // no fewer than the polygon's uses of edges
        }
        if (uses > UINT32_MAX) {
            throw ToolError(ExitCode::BadFile,
                            "the object has " + std::to_string(uses) +
                                " polygon corners, more than the tool counts edges of");
        }
        return true;
    }

    // Most groups hold a handful of uses, sorted by insertion; the point in the middle of a fan
    // may hold millions.
    void sortGroup(std::size_t group, std::vector<PointIndex> &scratch) {
        PointIndex *first = larger_.data() + begin(group);
        PointIndex *last = larger_.data() + end(group);
        constexpr std::ptrdiff_t FEW_USES = 16;
        if (last - first > FEW_USES) {
            radixSort(std::span(first, last), scratch, 0, 32);
            return;
        }
        for (PointIndex *at = first; at != last; ++at) {
            const PointIndex value = *at;
            PointIndex *hole = at;
            for (; hole != first && *(hole - 1) > value; --hole) *hole = *(hole - 1);
            *hole = value;
        }
    }

    std::vector<PointIndex> groupPoints_;  // the point of each group, unless it is the index
    std::vector<std::uint32_t> start_;
    std::vector<PointIndex> larger_;
};

// A mesh's edges in ascending order, each once with its number of polygons.
class EdgeRuns {
public:
    explicit EdgeRuns(const EdgeUses &uses) : uses_(uses) { settle(); }

    bool done() const { return group_ == uses_.groups(); }
    EdgeKey edge() const { return edge_; }
    std::size_t polygons() const { return runEnd_ - at_; }
    void next() {
        at_ = runEnd_;
        settle();
    }

private:
    // Finds the run of equal uses that starts at at_, in this group or a later one.
    void settle() {
        while (group_ < uses_.groups() && at_ == uses_.end(group_)) ++group_;
        if (done()) return;
        const PointIndex larger = uses_.larger(at_);
        runEnd_ = at_ + 1;
        while (runEnd_ < uses_.end(group_) && uses_.larger(runEnd_) == larger) ++runEnd_;
        edge_ = keyOf(uses_.pointOf(group_), larger);
    }

    const EdgeUses &uses_;
    std::size_t group_ = 0;
    std::size_t at_ = 0;
    std::size_t runEnd_ = 0;
    EdgeKey edge_ = 0;
};

// Where an outline starts and which way it reads: the same for every rotation and either
// winding of the same outline, the rotation that reads least, in whichever direction reads
// less, starting at an occurrence of the least point.
struct OutlineStart {
    std::size_t start = 0;
    bool forward = true;
};

PointIndex outlineAt(std::span<const PointIndex> points, OutlineStart from, std::size_t k) {
    const std::size_t n = points.size();
    std::size_t at = from.forward ? from.start + k : from.start + n - k;
    if (at >= n) at -= n;
    return points[at];
}

// Below zero when outline `a` reads before `b`, zero when they read the same: the shorter
// outline first, then point by point.
int compareOutlines(std::span<const PointIndex> a, OutlineStart fromA,
                    std::span<const PointIndex> b, OutlineStart fromB) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const PointIndex pa = outlineAt(a, fromA, k), pb = outlineAt(b, fromB, k);
        if (pa != pb) return pa < pb ? -1 : 1;
    }
    return 0;
}

OutlineStart outlineStart(std::span<const PointIndex> points) {
    const PointIndex least = *std::min_element(points.begin(), points.end());
    OutlineStart best;
    bool found = false;
    for (std::size_t start = 0; start < points.size(); ++start) {
        if (points[start] != least) continue;
        for (bool forward : {true, false}) {
            const OutlineStart candidate{start, forward};
            if (!found || compareOutlines(points, candidate, points, best) < 0) best = candidate;
            found = true;
        }
    }
    return best;
}

// The outlines of two point lists are the same outline.
bool sameOutline(std::span<const PointIndex> a, std::span<const PointIndex> b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return compareOutlines(a, outlineStart(a), b, outlineStart(b)) == 0;
}

std::uint64_t mixedIn(std::uint64_t hash, PointIndex point) {
    hash = (hash ^ point) * 0xBF58476D1CE4E5B9u;
    return hash ^ (hash >> 31);
}

// A hash of the outline read from its start, in its `bits` upper bits: equal for equal
// outlines, rarely so for others.
std::uint32_t outlineHash(std::span<const PointIndex> points, unsigned bits) {
    if (bits == 0) return 0;
    std::uint64_t hash = points.size() * 0x9E3779B97F4A7C15u;
    if (points.size() == 3) {
        // A triangle reads least from its least point towards the lesser of the other two: its
        // points in ascending order.
        std::array<PointIndex, 3> sorted{points[0], points[1], points[2]};
        if (sorted[0] > sorted[1]) std::swap(sorted[0], sorted[1]);
        if (sorted[1] > sorted[2]) std::swap(sorted[1], sorted[2]);
        if (sorted[0] > sorted[1]) std::swap(sorted[0], sorted[1]);
        for (PointIndex point : sorted) hash = mixedIn(hash, point);
    } else {
        const OutlineStart start = outlineStart(points);
        for (std::size_t k = 0; k < points.size(); ++k) {
            hash = mixedIn(hash, outlineAt(points, start, k));
        }
    }
    return std::uint32_t(hash >> 32) >> (OUTLINE_HASH_BITS - bits);
}

// Of polygons of `after` whose outlines share a hash (`keys`, in index order): those that
// repeat another's outline, compared point by point.
std::size_t repeatedAmong(const Mesh &before, const Mesh &after,
                          std::span<const std::uint64_t> keys, std::vector<PolygonIndex> &list) {
    struct Outline {
        std::span<const PointIndex> points;
        OutlineStart start;
        bool unchanged = false;  // the edit left the polygon's outline as it was
        PolygonIndex polygon = 0;
    };
    std::vector<Outline> outlines;
    outlines.reserve(keys.size());
    for (std::uint64_t key : keys) {
        const std::size_t p = key & 0xFFFFFFFFu;
        std::span<const PointIndex> points = after.polygons[p].points;
        outlines.push_back(
            {points, outlineStart(points),
             p < before.polygons.size() && sameOutline(before.polygons[p].points, points),
             PolygonIndex(p)});
    }
    const auto compare = [](const Outline &a, const Outline &b) {
        return compareOutlines(a.points, a.start, b.points, b.start);
    };
    std::sort(outlines.begin(), outlines.end(),
              [&](const Outline &a, const Outline &b) { return compare(a, b) < 0; });

    // Of k polygons of one outline, k - 1 repeat another's; of the u among them that the edit
    // left as they were, u - 1 did so before.
    std::size_t repeated = 0;
    for (std::size_t k = 0; k < outlines.size();) {
        std::size_t end = k + 1;
        std::size_t unchanged = outlines[k].unchanged ? 1 : 0;
        while (end < outlines.size() && compare(outlines[k], outlines[end]) == 0) {
            if (outlines[end].unchanged) ++unchanged;
            ++end;
        }
        const std::size_t made = end - k - std::min(end - k, std::max<std::size_t>(unchanged, 1));
        if (made > 0) {
            repeated += made;
            for (std::size_t o = k; o < end; ++o) list.push_back(outlines[o].polygon);
        }
        k = end;
    }
    return repeated;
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
// all but the one that may stay in each set of one outline. `keys` hold each non-empty polygon's
// outline hash above its index; only the polygons of one hash are compared.
std::size_t repeatedPolygons(const Mesh &before, const Mesh &after,
                             std::vector<std::uint64_t> &keys, std::vector<PolygonIndex> &list) {
    std::vector<std::uint64_t> scratch;
    radixSort(std::span(keys), scratch, 32, 64);
    std::size_t repeated = 0;
    for (std::size_t k = 0; k < keys.size();) {
        std::size_t end = k + 1;
        while (end < keys.size() && keys[end] >> 32 == keys[k] >> 32) ++end;
        if (end - k > 1) {
            repeated += repeatedAmong(before, after, std::span(keys).subspan(k, end - k), list);
        }
        k = end;
    }
    std::sort(list.begin(), list.end());
    return repeated;
}

// Every polygon of `mesh` with an edge among `edges` (ascending), in index order.
std::vector<PolygonIndex> polygonsOnEdges(const Mesh &mesh, std::span<const EdgeKey> edges) {
    std::vector<PolygonIndex> polygons;
    if (edges.empty()) return polygons;
    std::vector<EdgeKey> scratch;
    for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
        bool on = false;
        forEachEdgeOfPolygon(mesh.polygons[p].points, scratch, [&](PointIndex a, PointIndex b) {
            on = on || std::binary_search(edges.begin(), edges.end(), keyOf(a, b));
        });
        if (on) polygons.push_back(PolygonIndex(p));
    }
    return polygons;
}

void addEdge(SideEdges &side, EdgeKey edge, bool onlyHere) {
    side.edges.push_back(edgeOf(edge));
    side.onlyHere.push_back(onlyHere);
}

}  // namespace

std::vector<Edge> edgesOf(const Mesh &mesh) {
    const EdgeUses uses(mesh);
    std::vector<Edge> edges;
    for (EdgeRuns run(uses); !run.done(); run.next()) edges.push_back(edgeOf(run.edge()));
    return edges;
}

EditOutcome outcomeOf(const Mesh &before, const Mesh &after, EditEdges *edges,
                      unsigned outlineHashBits) {
    EditOutcome outcome;
    std::vector<EdgeKey> crowded;  // ascending, as the walk meets them
    {
        const EdgeUses usesBefore(before), usesAfter(after);
        // One walk along both meshes' edges in ascending order: the edges only one side has,
        // and the edges of more than two polygons after that had at most two before (or did not
        // exist).
        EdgeRuns old(usesBefore), now(usesAfter);
        while (!old.done() || !now.done()) {
            if (now.done() || (!old.done() && old.edge() < now.edge())) {
                ++outcome.edgesGone;
                if (edges) addEdge(edges->before, old.edge(), true);
                old.next();
                continue;
            }
            const bool existed = !old.done() && old.edge() == now.edge();
            if (!existed) ++outcome.edgesNew;
            if (now.polygons() > 2 && (!existed || old.polygons() <= 2)) {
                ++outcome.crowdedEdges;
                crowded.push_back(now.edge());
            }
            if (edges) {
                if (existed) addEdge(edges->before, old.edge(), false);
                addEdge(edges->after, now.edge(), !existed);
            }
            if (existed) old.next();
            now.next();
        }
    }

    // One pass over the polygons after the edit for what each is alone: whether it names a
    // point twice (and did not before; most polygons do not, and the one before is looked at
    // only when so), and its outline's hash.
    const unsigned hashBits = std::min(outlineHashBits, OUTLINE_HASH_BITS);
    std::vector<std::uint64_t> outlineKeys;
    outlineKeys.reserve(after.polygons.size());
    std::vector<PointIndex> scratch;
    for (std::size_t p = 0; p < after.polygons.size(); ++p) {
        std::span<const PointIndex> points = after.polygons[p].points;
        if (points.empty()) continue;
        if (repeatsAPoint(points, scratch) &&
            !(p < before.polygons.size() && repeatsAPoint(before.polygons[p].points, scratch))) {
            ++outcome.polygonsWithRepeatedPoint;
            outcome.repeatedPointPolygonList.push_back(PolygonIndex(p));
        }
        outlineKeys.push_back((std::uint64_t(outlineHash(points, hashBits)) << 32) | p);
    }
    outcome.repeatedPolygons =
        repeatedPolygons(before, after, outlineKeys, outcome.repeatedPolygonList);
    outcome.crowdedEdgePolygonList = polygonsOnEdges(after, crowded);
    return outcome;
}

}  // namespace tolvanex
