// The pairing index must offer every entry each later entry that has one of its edges: a
// partner it leaves out would never be spun. Checked on a mesh large enough that edge keys
// agree by chance, listed in random order, with polygons that repeat points, a two-point
// polygon, a point list listed twice and edges that many polygons share; once with point
// identifiers in one run, which the index numbers, and once with identifiers in no run, which it
// groups by key. The same on the small selections that crowd its storage most (two big
// polygons at once, edges of many polygons), with and without the guess of its size.
#include "spin/pairing_index.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Identifiers as a host hands them out: addresses of its point records, in one array (where a
// null identifier would be the first), or scattered far apart.
LWPntID pointInRun(std::uintptr_t k) { return reinterpret_cast<LWPntID>(48 * (k + 1)); }
// In one run of stride 48, but the first points the lists name are 96 apart, so the index must
// find the finer stride on the way.
LWPntID pointInRunFinerThanFirst(std::uintptr_t k) {
    return reinterpret_cast<LWPntID>(96 + 48 * (k < 256 ? 2 * k : k + 256));
}
LWPntID pointScattered(std::uintptr_t k) {
    return reinterpret_cast<LWPntID>((k * 0x9E3779B1u) % 0x7FFFFFF0u * 16 + 16);
}
// Far apart and unevenly so, even when there are only a few: no stride steps onto them without
// numbering millions of identifiers in between.
LWPntID pointSpreadUnevenly(std::uintptr_t k) {
    return reinterpret_cast<LWPntID>(16 * (1 + k + (k * k << 20)));
}

using PointAt = LWPntID (*)(std::uintptr_t);

// Pairs of triangles, each pair sharing one edge and nothing else, so that most edges belong to
// one polygon only and many of them have keys that agree by chance with a shared edge's.
std::vector<std::vector<LWPntID>> meshLists(PointAt pointAt, bool shuffled) {
    std::vector<std::vector<LWPntID>> lists;
    for (std::uintptr_t pair = 0; pair < 50'000; ++pair) {
        const LWPntID a = pointAt(4 * pair), b = pointAt(4 * pair + 1);
        const LWPntID c = pointAt(4 * pair + 2), d = pointAt(4 * pair + 3);
        lists.push_back({a, b, c});
        lists.push_back({a, c, d});
    }
    const LWPntID p = pointAt(200'000), q = pointAt(200'001);
    for (std::uintptr_t k = 0; k < 12; ++k) lists.push_back({p, q, pointAt(200'002 + k)});
    lists.push_back({p, q});
    // Edges of more than three polygons in a group small enough to be paired without sorting:
    // four triangles on one edge, and eight two-point polygons along another.
    const LWPntID s = pointAt(200'020), t = pointAt(200'021), u = pointAt(200'030);
    for (std::uintptr_t k = 0; k < 4; ++k) lists.push_back({s, t, pointAt(200'022 + k)});
    for (int k = 0; k < 8; ++k) lists.push_back({u, pointAt(200'031)});
    lists.push_back({q, p, q, pointAt(3)});
    lists.push_back({pointAt(0), pointAt(0), pointAt(1), pointAt(2)});
    lists.push_back({nullptr, pointAt(5), pointAt(6)});
    lists.push_back(lists[7]);
    std::mt19937 random(7);
    if (shuffled) std::shuffle(lists.begin(), lists.end(), random);
    return lists;
}

struct IdentifierCase {
    const char *name;
    PointAt pointAt;
    bool shuffled;
    bool numbered;
};

// Builds the index of `lists`, with or without the guess of its size that an activation gives it,
// and checks each entry's candidates against every later entry that has one of its edges.
void expectEveryLaterEntryOffered(const std::vector<std::vector<LWPntID>> &lists, bool sizeHint,
                                  bool numbered) {
    std::map<std::pair<LWPntID, LWPntID>, std::vector<std::uint32_t>> entriesOfEdge;
    for (std::uint32_t e = 0; e < lists.size(); ++e) {
        const std::vector<LWPntID> &list = lists[e];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const LWPntID from = list[i], to = list[(i + 1) % list.size()];
            if (from != to) entriesOfEdge[std::minmax(from, to)].push_back(e);
        }
    }
    std::vector<std::set<std::uint32_t>> expected(lists.size());
    for (const auto &[edge, entries] : entriesOfEdge) {
        for (std::uint32_t a : entries) {
            for (std::uint32_t b : entries) {
                if (b > a) expected[a].insert(b);
            }
        }
    }

    PairingIndex index{};
    if (sizeHint) {
        std::size_t points = 0;
        for (const auto &list : lists) points += list.size();
        pairingIndexExpect(index, lists.size(), points);
    }
    for (const auto &list : lists) {
        EDPolygonInfo record{};
        record.numPnts = static_cast<int>(list.size());
        record.points = list.data();
        pairingIndexAdd(index, &record);
    }
    pairingIndexFinish(index);
    ASSERT_TRUE(index.ready);
    EXPECT_EQ(index.numbered, numbered);

    CandidateList candidates;
    initCandidates(candidates);
    for (std::uint32_t e = 0; e < lists.size(); ++e) {
        ASSERT_TRUE(edgeNeighboursAfter(index, e, candidates));
        const std::vector<std::uint32_t> offered(candidates.entries,
                                                 candidates.entries + candidates.count);
        EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end()) &&
                    std::adjacent_find(offered.begin(), offered.end()) == offered.end())
            << "entry " << e;
        EXPECT_TRUE(offered.empty() || offered.front() > e) << "entry " << e;
        for (std::uint32_t partner : expected[e]) {
            EXPECT_TRUE(std::binary_search(offered.begin(), offered.end(), partner))
                << "entry " << e << " is not offered " << partner;
        }
    }
    freeCandidates(candidates);
    pairingIndexReset(index);
}

class PairingIndexOf : public testing::TestWithParam<IdentifierCase> {};

TEST_P(PairingIndexOf, OffersEveryLaterEntryAlongAnEdge) {
    expectEveryLaterEntryOffered(meshLists(GetParam().pointAt, GetParam().shuffled), true,
                                 GetParam().numbered);
}

// The selections that crowd the index's storage most, each with its identifiers in one run and
// spread unevenly, and with and without the guess of its size.
TEST(PairingIndex, CrowdedSelectionsOfferEveryLaterEntryAlongAnEdge) {
    for (const fixtures::NamedMesh &selection : fixtures::crowdedSelections()) {
        for (const IdentifierCase identifiers :
             {IdentifierCase{"in one run", pointInRun, false, true},
              IdentifierCase{"spread unevenly", pointSpreadUnevenly, false, false}}) {
            std::vector<std::vector<LWPntID>> lists;
            std::set<LWPntID> listed;
            for (const standin::Polygon &polygon : selection.mesh.polygons) {
                std::vector<LWPntID> &list = lists.emplace_back();
                for (standin::PointIndex point : polygon.points) {
                    list.push_back(identifiers.pointAt(point));
                    listed.insert(list.back());
                }
            }
            // Any two identifiers are a run.
            const bool numbered = identifiers.numbered || listed.size() <= 2;
            for (bool sizeHint : {true, false}) {
                SCOPED_TRACE(selection.name + ", identifiers " + identifiers.name +
                             (sizeHint ? ", size guessed" : ", size not guessed"));
                expectEveryLaterEntryOffered(lists, sizeHint, numbered);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Identifiers, PairingIndexOf,
                         testing::Values(IdentifierCase{"InOneRun", pointInRun, true, true},
                                         IdentifierCase{"InOneRunFinerThanItsFirstPoints",
                                                        pointInRunFinerThanFirst, false, true},
                                         IdentifierCase{"Scattered", pointScattered, true, false}),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
