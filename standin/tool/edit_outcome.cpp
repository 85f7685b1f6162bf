#include "standin/tool/edit_outcome.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

namespace standin::tool {

namespace {

// The polygon's distinct edges, so that a polygon counts once for each edge it has.
std::set<Edge> edgesOfPolygon(const std::vector<PointIndex> &points) {
    std::set<Edge> edges;
    const std::size_t n = points.size();
    const std::size_t sides = n == 2 ? 1 : n;
    for (std::size_t k = 0; k < sides && n >= 2; ++k) {
        const PointIndex a = points[k];
        const PointIndex b = points[(k + 1) % n];
        if (a != b) edges.insert({std::min(a, b), std::max(a, b)});
    }
    return edges;
}

std::map<Edge, std::size_t> polygonsPerEdge(const Mesh &mesh) {
    std::map<Edge, std::size_t> counts;
    for (const Polygon &polygon : mesh.polygons) {
        for (const Edge &edge : edgesOfPolygon(polygon.points)) ++counts[edge];
    }
    return counts;
}

// The same list for every rotation and either winding of the same outline: the rotation that
// reads least, in whichever direction reads less, starting at an occurrence of the least point.
std::vector<PointIndex> outline(const std::vector<PointIndex> &points) {
    const std::size_t n = points.size();
    if (n == 0) return {};
    const PointIndex least = *std::min_element(points.begin(), points.end());
    std::vector<PointIndex> best;
    std::vector<PointIndex> candidate(n);
    for (std::size_t start = 0; start < n; ++start) {
        if (points[start] != least) continue;
        for (bool forward : {true, false}) {
            for (std::size_t k = 0; k < n; ++k) {
                candidate[k] = points[forward ? (start + k) % n : (start + n - k) % n];
            }
            if (best.empty() || candidate < best) best = candidate;
        }
    }
    return best;
}

bool repeatsAPoint(std::vector<PointIndex> points) {
    std::sort(points.begin(), points.end());
    return std::adjacent_find(points.begin(), points.end()) != points.end();
}

}  // namespace

std::set<Edge> edgesOf(const Mesh &mesh) {
    std::set<Edge> edges;
    for (const Polygon &polygon : mesh.polygons) edges.merge(edgesOfPolygon(polygon.points));
    return edges;
}

std::set<Edge> edgesOnlyIn(const std::set<Edge> &a, const std::set<Edge> &b) {
    std::set<Edge> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

EditOutcome outcomeOf(const Mesh &before, const Mesh &after) {
    EditOutcome outcome;
    const std::set<Edge> edgesBefore = edgesOf(before);
    const std::set<Edge> edgesAfter = edgesOf(after);
    outcome.edgesGone = edgesOnlyIn(edgesBefore, edgesAfter).size();
    outcome.edgesNew = edgesOnlyIn(edgesAfter, edgesBefore).size();

    // Per outline after the edit: how many polygons have it, and how many of them the edit left
    // as they were.
    struct Sharing {
        std::size_t polygons = 0;
        std::size_t unchanged = 0;
    };
    std::map<std::vector<PointIndex>, Sharing> outlines;
    for (std::size_t p = 0; p < after.polygons.size(); ++p) {
        const std::vector<PointIndex> &points = after.polygons[p].points;
        if (points.empty()) continue;
        std::vector<PointIndex> key = outline(points);
        const bool unchanged =
            p < before.polygons.size() && outline(before.polygons[p].points) == key;
        Sharing &sharing = outlines[std::move(key)];
        ++sharing.polygons;
        if (unchanged) ++sharing.unchanged;

        const bool repeatedBefore =
            p < before.polygons.size() && repeatsAPoint(before.polygons[p].points);
        if (!repeatedBefore && repeatsAPoint(points)) ++outcome.polygonsWithRepeatedPoint;
    }
    // Of k polygons of one outline, k - 1 repeat another's; of the u among them that the edit
    // left as they were, u - 1 did so before.
    for (const auto &[key, sharing] : outlines) {
        if (sharing.polygons > 1) {
            outcome.repeatedPolygons +=
                sharing.polygons - std::max<std::size_t>(sharing.unchanged, 1);
        }
    }

    const std::map<Edge, std::size_t> countsBefore = polygonsPerEdge(before);
    for (const auto &[edge, count] : polygonsPerEdge(after)) {
        if (count <= 2) continue;
        const auto old = countsBefore.find(edge);
        if (old == countsBefore.end() || old->second <= 2) ++outcome.crowdedEdges;
    }
    return outcome;
}

}  // namespace standin::tool
