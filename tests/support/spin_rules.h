// The rules of a spin, stated on meshes without the module's code: which polygons may be
// spun together, what each becomes, where the per-polygon map values go, and that the greedy passes
// leave no qualifying pair behind. The engine's property tests, the fuzzer and the module's
// random-mesh tests measure edits against them; the checks return the first problem found as a
// readable text, or an empty string.
#ifndef TOLVANEX_TESTS_SPIN_RULES_H
#define TOLVANEX_TESTS_SPIN_RULES_H

#include "standin/host.h"
#include "standin/mesh.h"
#include "standin/mesh_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace spinrules {

using standin::Mesh;
using standin::PointIndex;
using standin::PolygonIndex;
using standin::PolygonPair;
using PointList = std::vector<PointIndex>;

// The largest polygon, in points, that is listed and spun; the most UV maps visited; the most
// entries of the host's map list read, map types other than UV and maps of those types visited;
// the largest dimension of a map visited.
inline constexpr std::size_t LARGEST_LISTED_POLYGON = 1024;
inline constexpr int MOST_UV_MAPS_VISITED = 1024;
inline constexpr int MOST_LIST_ENTRIES_READ = 65536;
inline constexpr std::size_t MOST_OTHER_TYPES = 64;
inline constexpr int MOST_OTHER_MAPS_VISITED = 1024;
inline constexpr int LARGEST_DIMENSION_VISITED = 16;

// Which of the mesh's maps of other types than UV a spin visits, by what the host answers: the
// types that the list names, in its order and within the bounds, with the maps of each that the
// host names and gives a dimension of 1 to 16.
inline std::vector<bool> otherMapsVisited(const Mesh &mesh, const standin::HostSettings &settings) {
    const std::size_t uvs = mesh.uvMaps.size();
    const std::size_t listed = uvs + mesh.otherMaps.size();
    auto typeOfEntry = [&](int i) -> LWID {
        if (const auto answer = settings.listTypeAnswers.find(i);
            answer != settings.listTypeAnswers.end())
            return answer->second;
        if (std::size_t(i) < uvs) return LWVMAP_TXUV;
        return std::size_t(i) < listed ? mesh.otherMaps[std::size_t(i) - uvs].type : 0;
    };
    auto mapsOfType = [&](LWID type) {
        std::vector<std::size_t> maps;
        for (std::size_t m = 0; m < mesh.otherMaps.size(); ++m) {
            if (mesh.otherMaps[m].type == type) maps.push_back(m);
        }
        return maps;
    };
    const int entries =
        std::min(settings.reportedListLength.value_or(int(listed)), MOST_LIST_ENTRIES_READ);
    int room = MOST_OTHER_MAPS_VISITED;
    std::vector<std::pair<LWID, int>> types;
    for (int i = 0; i < entries && room > 0 && types.size() < MOST_OTHER_TYPES; ++i) {
        const LWID type = typeOfEntry(i);
        if (type == 0 || type == LWVMAP_TXUV ||
            std::any_of(types.begin(), types.end(), [&](const auto &t) { return t.first == type; }))
            continue;
        const auto answer = settings.reportedTypeCounts.find(type);
        int count = answer != settings.reportedTypeCounts.end() ? answer->second
                                                                : int(mapsOfType(type).size());
        if (count <= 0) continue;
        count = std::min(count, room);
        room -= count;
        types.push_back({type, count});
    }
    std::vector<bool> visited(mesh.otherMaps.size(), false);
    for (const auto &[type, count] : types) {
        const std::vector<std::size_t> maps = mapsOfType(type);
        for (int k = 0; k < count && std::size_t(k) < maps.size(); ++k) {
            const std::pair key{type, k};
            if (settings.allMapNamesNull || settings.nullTypedMapNames.count(key) ||
                settings.namesOfNoMap.count(key))
                continue;
            const auto answer = settings.dimensionAnswers.find(key);
            const int dimension = answer != settings.dimensionAnswers.end()
                                      ? answer->second
                                      : mesh.otherMaps[maps[std::size_t(k)]].dimension;
            visited[maps[std::size_t(k)]] =
                dimension >= 1 && dimension <= LARGEST_DIMENSION_VISITED;
        }
    }
    return visited;
}

// The carry in one map's per-polygon values: the incoming points lose their values for their new
// polygons and take those they have in the polygons they come from.
template <typename Values>
void carryValues(Values &values, PointIndex intoA, PolygonIndex a, PointIndex intoB,
                 PolygonIndex b) {
    values.erase({intoA, a});
    values.erase({intoB, b});
    const auto fromB = values.find({intoA, b});
    if (fromB != values.end()) values.insert_or_assign({intoA, a}, fromB->second);
    const auto fromA = values.find({intoB, a});
    if (fromA != values.end()) values.insert_or_assign({intoB, b}, fromA->second);
}

// Listed by the scan and usable by the passes: selected, 2 to 1024 points.
inline bool usable(const standin::Polygon &polygon) {
    return polygon.selected && polygon.points.size() >= 2 &&
           polygon.points.size() <= LARGEST_LISTED_POLYGON;
}

inline bool cyclicNeighbours(std::size_t x, std::size_t y, std::size_t n) {
    return (x + 1) % n == y || (y + 1) % n == x;
}

// Exactly two slots of `a` and `b` hold the same point, and they are neighbours in both lists.
inline bool shareExactlyOneEdge(const PointList &a, const PointList &b) {
    std::vector<std::pair<std::size_t, std::size_t>> matches;
    for (std::size_t j = 0; j < a.size(); ++j) {
        for (std::size_t k = 0; k < b.size(); ++k) {
            if (a[j] != b[k]) continue;
            if (matches.size() == 2) return false;
            matches.push_back({j, k});
        }
    }
    return matches.size() == 2 && cyclicNeighbours(matches[0].first, matches[1].first, a.size()) &&
           cyclicNeighbours(matches[0].second, matches[1].second, b.size());
}

// The slot of the shared edge's second point in `list`'s own order (the first match wins,
// the closing edge last).
inline std::size_t edgeSecondSlot(const PointList &list, PointIndex p, PointIndex q) {
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        const PointIndex u = list[i];
        const PointIndex v = list[(i + 1) % n];
        if ((u == p && v == q) || (u == q && v == p)) return (i + 1) % n;
    }
    return 0;
}

// The new list of `x`, before the rotation to its start corner, when it is spun with `y` along
// the edge p-q: forward the edge's second point in x's order gives way to y's point after the
// edge, backward its first point to y's point before the edge.
inline PointList spunList(const PointList &x, const PointList &y, PointIndex p, PointIndex q,
                          bool forward, PointIndex &incoming) {
    const std::size_t n = x.size();
    const std::size_t m = y.size();
    const std::size_t yEnd = edgeSecondSlot(y, p, q);
    incoming = forward ? y[(yEnd + 1) % m] : y[(yEnd + 2 * m - 2) % m];
    PointList list = x;
    const std::size_t xEnd = edgeSecondSlot(x, p, q);
    list[forward ? xEnd : (xEnd + n - 1) % n] = incoming;
    return list;
}

inline bool isRotationOf(const PointList &list, const PointList &original, std::size_t &rotation) {
    const std::size_t n = original.size();
    if (list.size() != n) return false;
    for (rotation = 0; rotation < std::max<std::size_t>(n, 1); ++rotation) {
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i) same = list[i] == original[(i + rotation) % n];
        if (same) return true;
    }
    return false;
}

inline bool isRotationOf(const PointList &list, const PointList &original) {
    std::size_t rotation = 0;
    return isRotationOf(list, original, rotation);
}

// A point of either polygon strictly in negative x (NaN and -0.0 are not).
inline bool reachesNegativeX(const Mesh &mesh, const PointList &a, const PointList &b) {
    for (const PointList *list : {&a, &b}) {
        for (PointIndex point : *list) {
            if (mesh.points[point].position[0] < 0.0) return true;
        }
    }
    return false;
}

// The pairs in the order they were rewritten, from the host's call log: a spin replaces both
// lists one right after the other, and nothing else does.
inline std::string spunPairsOf(const standin::Host &host, std::vector<PolygonPair> &pairs) {
    std::vector<PolygonIndex> rewritten;
    for (const std::string &line : host.meshChangingCalls()) {
        unsigned polygon = 0;
        if (std::sscanf(line.c_str(), "polPnts(pol %u", &polygon) == 1)
            rewritten.push_back(polygon);
    }
    if (rewritten.size() % 2 != 0) return "an odd number of polPnts calls";
    pairs.clear();
    for (std::size_t i = 0; i < rewritten.size(); i += 2)
        pairs.push_back({rewritten[i], rewritten[i + 1]});
    return {};
}

inline std::string pairName(const PolygonPair &pair) {
    return "pair (" + std::to_string(pair.a) + ", " + std::to_string(pair.b) + ")";
}

// Every spun pair was usable and shared exactly one edge; each polygon was rewritten as the spin
// rule says, in the direction the command and the symmetry rule give, rotated only if it has
// four points or more; and every map that the host could name and size carried the values along.
inline std::string checkSpunPairs(const Mesh &before, const standin::HostSettings &settings,
                                  bool command, const Mesh &after,
                                  const std::vector<PolygonPair> &pairs) {
    const int symmetryMode = settings.symmetryMode;
    std::vector<standin::UvMap> uvMaps = before.uvMaps;
    std::vector<standin::VertexMap> otherMaps = before.otherMaps;
    const std::vector<bool> otherVisited = otherMapsVisited(before, settings);
    for (const PolygonPair &pair : pairs) {
        const PointList &a = before.polygons[pair.a].points;
        const PointList &b = before.polygons[pair.b].points;
        if (!usable(before.polygons[pair.a]) || !usable(before.polygons[pair.b]) ||
            !shareExactlyOneEdge(a, b)) {
            return pairName(pair) + " was spun but does not share exactly one edge";
        }
        PointIndex p = 0;
        PointIndex q = 0;
        bool first = true;
        for (PointIndex point : a) {
            if (std::find(b.begin(), b.end(), point) == b.end()) continue;
            (first ? p : q) = point;
            first = false;
        }
        bool forward = command;
        if (symmetryMode != 0 && reachesNegativeX(before, a, b)) forward = !forward;
        PointIndex intoA = 0;
        PointIndex intoB = 0;
        const PointList expectedA = spunList(a, b, p, q, forward, intoA);
        const PointList expectedB = spunList(b, a, p, q, forward, intoB);
        for (const auto &[index, expected] :
             {std::pair{pair.a, &expectedA}, std::pair{pair.b, &expectedB}}) {
            std::size_t rotation = 0;
            const PointList &now = after.polygons[index].points;
            if (!isRotationOf(now, *expected, rotation) || (now.size() <= 3 && rotation != 0)) {
                return pairName(pair) + ": polygon " + std::to_string(index) +
                       " is not its spun list " + (now.size() <= 3 ? "" : "rotated ") +
                       (forward ? "(forward)" : "(backward)");
            }
        }
        // The host visits the maps it names, up to its count and to 1024.
        const int reported = settings.reportedMapCount.value_or(int(before.uvMaps.size()));
        const int visited =
            std::min({std::max(reported, 0), int(before.uvMaps.size()), MOST_UV_MAPS_VISITED});
        for (int m = 0; m < visited; ++m) {
            if (settings.allMapNamesNull || settings.nullMapNames.count(m)) continue;
            carryValues(uvMaps[std::size_t(m)].perPolygon, intoA, pair.a, intoB, pair.b);
        }
        for (std::size_t m = 0; m < otherMaps.size(); ++m) {
            if (otherVisited[m]) carryValues(otherMaps[m].perPolygon, intoA, pair.a, intoB, pair.b);
        }
    }
    for (std::size_t m = 0; m < uvMaps.size(); ++m) {
        if (!(after.uvMaps[m] == uvMaps[m]))
            return "UV map " + uvMaps[m].name + " is not as carried over";
    }
    for (std::size_t m = 0; m < otherMaps.size(); ++m) {
        if (!(after.otherMaps[m] == otherMaps[m]))
            return "map " + otherMaps[m].name + " is not as carried over";
    }
    return {};
}

// No two usable polygons of three points or more that were left unspun share exactly one edge:
// the greedy passes offer every unpaired pair, and with every record given, a pair that
// qualifies is spun. A pair with a two-point polygon is left alone when the spin would give the
// other polygon one of the edge's ends twice, so such pairs are not counted here.
inline std::string checkNothingLeftToSpin(const Mesh &before,
                                          const std::vector<PolygonPair> &pairs) {
    std::vector<bool> spun(before.polygons.size(), false);
    for (const PolygonPair &pair : pairs) spun[pair.a] = spun[pair.b] = true;
    std::map<PointIndex, std::vector<PolygonIndex>> users;
    for (PolygonIndex i = 0; i < before.polygons.size(); ++i) {
        if (spun[i] || !usable(before.polygons[i]) || before.polygons[i].points.size() < 3) continue;
        for (PointIndex point : before.polygons[i].points) {
            auto &list = users[point];
            if (list.empty() || list.back() != i) list.push_back(i);
        }
    }
    for (const auto &[point, polygons] : users) {
        for (std::size_t x = 0; x < polygons.size(); ++x) {
            for (std::size_t y = x + 1; y < polygons.size(); ++y) {
                if (shareExactlyOneEdge(before.polygons[polygons[x]].points,
                                        before.polygons[polygons[y]].points)) {
                    return pairName({polygons[x], polygons[y]}) +
                           " shares one edge but was left unspun";
                }
            }
        }
    }
    return {};
}

// checkSpinEdit of standin/mesh_check.h says that a point entering a polygon was not in it
// before. That fails, rightly for the check and rightly for the module, when a two-point
// polygon is spun: the corner beyond its edge is one of the edge's own ends.
inline bool spinEditCheckApplies(const Mesh &before, const std::vector<PolygonPair> &pairs) {
    for (const PolygonPair &pair : pairs) {
        if (before.polygons[pair.a].points.size() < 3 ||
            before.polygons[pair.b].points.size() < 3) {
            return false;
        }
    }
    return true;
}

// Polygons outside the spun pairs keep their lists.
inline std::string checkUnspunUnchanged(const Mesh &before, const Mesh &after,
                                        const std::vector<PolygonPair> &pairs) {
    std::vector<bool> inPair(before.polygons.size(), false);
    for (const PolygonPair &pair : pairs) inPair[pair.a] = inPair[pair.b] = true;
    for (std::size_t p = 0; p < before.polygons.size(); ++p) {
        if (!inPair[p] && after.polygons[p].points != before.polygons[p].points) {
            return "polygon " + std::to_string(p) + " changed but is in no spun pair";
        }
    }
    return {};
}

// The spun pairs' edit as a whole (where checkSpinEdit applies), each pair rewritten as the
// spin rule says, and, when the host gave every record, no qualifying pair left behind.
inline std::string checkSpins(const Mesh &before, const standin::HostSettings &settings,
                              bool forward, const standin::Host &host,
                              const std::vector<PolygonPair> &pairs, bool everyRecordGiven) {
    if (spinEditCheckApplies(before, pairs)) {
        const std::string problem =
            standin::checkSpinEdit(before, host.mesh(), pairs, host.polPntsCallsPerPolygon());
        if (!problem.empty()) return "checkSpinEdit: " + problem;
    }
    if (std::string problem = checkSpunPairs(before, settings, forward, host.mesh(), pairs);
        !problem.empty()) {
        return problem;
    }
    return everyRecordGiven ? checkNothingLeftToSpin(before, pairs) : std::string();
}

}  // namespace spinrules

#endif
