// The stand-in host must catch what a careless module does: stale records, wrong states,
// operations after done, made-up identifiers. These tests drive it directly, as a module would.
#include "standin/host.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace standin {
namespace {

// A unit square split along 0-2 into two selected triangles, plus one unselected triangle, with
// one UV map holding a per-point value of point 1 and a per-polygon value of point 0 in polygon 1.
Mesh twoTrianglesAndOne() {
    // The tests name these points and polygons by index. Point 4 lies at x = 2, away from the
    // square, and polygon 2 is {1, 4, 2}. Every polygon has three points, so a record's count
    // alone does not tell one polygon from another and the tests compare the lists.
    Mesh mesh = fixtures::meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}},
                                 {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}});
    mesh.polygons[2].selected = false;
    UvMap uv;
    uv.name = "uv";
    // A per-point value is keyed by the point alone, a per-polygon value by {point, polygon} in
    // that order. The key {0, 1} below therefore means point 0 as seen in polygon 1, not a pair of
    // points.
    uv.perPoint[1] = {0.5f, 0.5f};
    uv.perPolygon[{0, 1}] = {0.25f, 0.75f};
    // The second map stays empty. It gives the tests a UV map of index 1 whose name can be
    // withheld, and another handle to tell apart from that of "uv".
    UvMap second;
    second.name = "second";
    mesh.uvMaps = {uv, second};
    return mesh;
}

using ActivationBody = std::function<void(GlobalFunc *, MeshEditBegin *)>;

// The body returns nothing because gtest's ASSERT_ macros leave a function with a bare return. The
// wrapper supplies the 0 that the activation has to return. A failed assertion in a body ends that
// body, while the test carries on after this call, so later checks still run.
void inActivation(Host &host, const ActivationBody &body) {
    host.runInActivation([&](GlobalFunc *global, MeshEditBegin *begin) {
        body(global, begin);
        return 0;
    });
}

// Runs `body` on a freshly begun edit inside an activation; the body ends the edit itself.
void withEdit(Host &host, const std::function<void(MeshEditOp &)> &body) {
    // The body has to call done before it returns, or the host records an "edit left open" fault
    // that would upset the tests' fault checks. If begin answers null, the assertion leaves the
    // lambda before the edit is dereferenced.
    inActivation(host, [&](GlobalFunc *, MeshEditBegin *begin) {
        MeshEditOp *edit = begin(0, 0, 2);
        ASSERT_NE(edit, nullptr);
        body(*edit);
    });
}

// These turn an index into the opaque identifier a module would hold, without asking a host
// whether the index exists. A test can therefore make an identifier past the end of the mesh, such
// as pol(3) for a mesh of three polygons, and see the host refuse it.
LWPntID pnt(PointIndex index) { return Host::pointId(index); }
LWPolID pol(PolygonIndex index) { return Host::polygonId(index); }

// Reads the record back through the host, so that a list can be compared by index. An identifier
// the host does not know becomes PointIndex(-1), which shows up as a mismatch instead of
// dereferencing an empty optional. The record must still be valid, and its `points` must not be
// null while `numPnts` is above zero.
std::vector<PointIndex> pointsOf(const Host &host, const EDPolygonInfo &record) {
    std::vector<PointIndex> points;
    for (int k = 0; k < record.numPnts; ++k) {
        const auto index = host.pointIndex(record.points[k]);
        points.push_back(index ? *index : PointIndex(-1));
    }
    return points;
}

// ---- Record validity ------------------------------------------------------------------------

// What a stale polygon record must look like: nothing in it names a polygon or point, and its
// count is no longer the polygon's. Under AddressSanitizer the record is freed instead, and the
// read itself must be reported.
void expectStalePolygonRecord(const Host &host, const EDPolygonInfo *stale, int realCount) {
#if STANDIN_FREE_RETIRED_RECORDS
    (void)host;
    (void)realCount;
    // The death test reads the freed record in a child process, so the test program itself
    // survives. The volatile variable keeps the compiler from dropping a read whose result is not
    // used, and the pattern is looked for in the sanitizer's report.
    EXPECT_DEATH(
        {
            volatile int count = stale->numPnts;
            (void)count;
        },
        "use-after-free");
#else
    EXPECT_FALSE(host.polygonIndex(stale->pol));
    EXPECT_NE(stale->numPnts, realCount);
    // The loop runs to the count the caller remembers, since the record's own `numPnts` has just
    // been shown to be spoiled and would be no bound for it.
    for (int k = 0; k < realCount; ++k) EXPECT_FALSE(host.pointIndex(stale->points[k])) << k;
#endif
}

TEST(HostRecords, PolygonRecordOutlivesPointInfoButNotTheNextPolyInfo) {
    Host host(twoTrianglesAndOne());
    withEdit(host, [&](MeshEditOp &edit) {
        const EDPolygonInfo *first = edit.polyInfo(edit.state, pol(0));
        ASSERT_NE(first, nullptr);
        // This call sits between the polyInfo and the checks on purpose: point records and polygon
        // records are retired separately, so `first` must still read as polygon 0 with its points
        // {0, 1, 2}.
        edit.pointInfo(edit.state, pnt(3));
        EXPECT_EQ(host.polygonIndex(first->pol), 0u);
        EXPECT_EQ(pointsOf(host, *first), (std::vector<PointIndex>{0, 1, 2}));

        // From this call on, `first` is stale. Its contents had to be compared before this point,
        // and the new record is checked before the old one is examined.
        const EDPolygonInfo *second = edit.polyInfo(edit.state, pol(1));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(pointsOf(host, *second), (std::vector<PointIndex>{0, 2, 3}));
        expectStalePolygonRecord(host, first, 3);
        edit.done(edit.state, 0, 0);
    });
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

TEST(HostRecords, ScanRecordIsValidDuringItsCallbackOnly) {
    // polyScan takes a plain function pointer, so the callback can capture nothing and receives
    // what it needs through the data pointer, the host included. It copies point indices and flags
    // out while the record is valid. `last` keeps the bare pointer so that the test can show it
    // went stale.
    struct Scan {
        const Host *host;
        std::vector<std::vector<PointIndex>> lists;
        std::vector<bool> selected;
        const EDPolygonInfo *last = nullptr;
    };
    Host host(twoTrianglesAndOne());
    Scan scan{&host, {}, {}};
    withEdit(host, [&](MeshEditOp &edit) {
        const auto collect = [](void *data, const EDPolygonInfo *record) -> EDError {
            auto &s = *static_cast<Scan *>(data);
            s.lists.push_back(pointsOf(*s.host, *record));
            s.selected.push_back((record->flags & EDDF_SELECT) != 0);
            s.last = record;
            return 0;
        };
        EXPECT_EQ(edit.polyScan(edit.state, collect, &scan, 0), 0);
        edit.done(edit.state, 0, 0);
    });
    EXPECT_EQ(scan.lists, (std::vector<std::vector<PointIndex>>{{0, 1, 2}, {0, 2, 3}, {1, 4, 2}}));
    EXPECT_EQ(scan.selected, (std::vector<bool>{true, true, false}));
    // The last record scanned was that of polygon 2, which has three points. No other polygon
    // record was asked for after it, so it is the end of its callback, not a later polyInfo, that
    // must have retired it.
    expectStalePolygonRecord(host, scan.last, 3);
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

TEST(HostRecords, PointRecordIsPoisonedByTheNextPointInfo) {
    Host host(twoTrianglesAndOne());
    withEdit(host, [&](MeshEditOp &edit) {
        const EDPointInfo *first = edit.pointInfo(edit.state, pnt(4));
        ASSERT_NE(first, nullptr);
        // Point 4 is the one point of the mesh with x = 2, so a record overwritten by that of
        // another point would show here.
        EXPECT_EQ(first->position[0], 2.0);
        edit.polyInfo(edit.state, pol(0));
        EXPECT_EQ(first->position[0], 2.0) << "a polyInfo call must leave point records alone";
        edit.pointInfo(edit.state, pnt(1));
#if STANDIN_FREE_RETIRED_RECORDS
        EXPECT_DEATH(
            {
                volatile double x = first->position[0];
                (void)x;
            },
            "use-after-free");
#else
        // The retired record has lost its identifier as well as its position. NaN is tested with
        // isnan because it compares unequal to everything, itself included; a module that went on
        // calculating with such coordinates would carry the NaN into its results.
        EXPECT_FALSE(host.pointIndex(first->pnt));
        for (double coordinate : first->position) EXPECT_TRUE(std::isnan(coordinate));
#endif
        edit.done(edit.state, 0, 0);
    });
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

TEST(HostRecords, EveryFieldIsFilledAsTheHostFillsIt) {
    Mesh mesh = twoTrianglesAndOne();
    // Layer 3, the surface "Skin" and the subdivision type are set to stand out, so that a field
    // the host left at a default would be noticed. Only polygon 1 gets the surface and the type;
    // polygon 0 keeps what the fixture gave it.
    mesh.layer = 3;
    mesh.polygons[1].surface = "Skin";
    mesh.polygons[1].type = LWPOLTYPE_SUBD;
    Host host(mesh);
    withEdit(host, [&](MeshEditOp &edit) {
        EXPECT_EQ(edit.layerNum, 3);
        const EDPolygonInfo *polygon = edit.polyInfo(edit.state, pol(1));
        ASSERT_NE(polygon, nullptr);
        EXPECT_EQ(polygon->userData, nullptr);
        EXPECT_EQ(polygon->layer, 3);
        EXPECT_EQ(polygon->flags, EDDF_SELECT);
        EXPECT_STREQ(polygon->surface, "Skin");
        EXPECT_EQ(polygon->type, LWPOLTYPE_SUBD);
#if MESHEDIT_LEVEL >= 6
        EXPECT_EQ(polygon->typeFlags, 0);
#endif
        const EDPointInfo *point = edit.pointInfo(edit.state, pnt(2));
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->pnt, pnt(2));
        EXPECT_EQ(point->userData, nullptr);
        EXPECT_EQ(point->layer, 3);
        EXPECT_EQ(point->flags, 0);
        EXPECT_EQ(point->vmapVec, nullptr);
#if MESHEDIT_LEVEL >= 6
        EXPECT_EQ(point->numEdges, 0);
        EXPECT_EQ(point->edges, nullptr);
#endif
        // Polygon 0 was not changed above, so its type shows that the host takes types from the
        // polygon concerned. The call comes last because it retires the `polygon` record checked
        // earlier.
        EXPECT_EQ(edit.polyInfo(edit.state, pol(0))->type, LWPOLTYPE_FACE);
        edit.done(edit.state, 0, 0);
    });
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

// ---- Operations a module must never call ----------------------------------------------------

TEST(HostTraps, EachRecordsItsNameAndAnswersNothing) {
    // `fault` is the complete text the host must record, compared for equality further down, and
    // `call` makes the one forbidden call on an open edit.
    struct Case {
        const char *fault;
        std::function<bool(GlobalFunc *, MeshEditOp &)> call;  // true when the answer was 0/null
    };
    // These three helpers look a service table up anew on each use, because the lookup function
    // belongs to one activation and each case runs in its own. The cases capture the helpers by
    // reference, so they have to stay in scope for as long as `cases` is used.
    const auto messages = [](GlobalFunc *global) {
        return static_cast<LWMessageFuncs *>(global(LWMESSAGEFUNCS_GLOBAL, 0));
    };
    const auto query = [](GlobalFunc *global) {
        return static_cast<LWStateQueryFuncs *>(global(LWSTATEQUERYFUNCS_GLOBAL, 0));
    };
    const auto objects = [](GlobalFunc *global) {
        return static_cast<LWObjectFuncs *>(global(LWOBJECTFUNCS_GLOBAL_LEVEL6, 0));
    };
    std::vector<Case> cases = {
        {"called MeshEditOp.pointCount",
         [](GlobalFunc *, MeshEditOp &e) { return e.pointCount(e.state, 0, 0) == 0; }},
        {"called MeshEditOp.addTri",
         [](GlobalFunc *, MeshEditOp &e) {
             return e.addTri(e.state, pnt(0), pnt(1), pnt(2)) == 0;
         }},
        {"called MeshEditOp.addPoint",
         [](GlobalFunc *, MeshEditOp &e) {
             double xyz[3] = {0, 0, 0};
             return e.addPoint(e.state, xyz) == nullptr;
         }},
        {"called MeshEditOp.pointVEval",
         [](GlobalFunc *, MeshEditOp &e) {
             float value[2];
             return e.pointVEval(e.state, pnt(0), pol(0), value) == 0;
         }},
        {"called LWMessageFuncs.info",
         [&](GlobalFunc *g, MeshEditOp &) {
             // This function has no result to compare, so the case reports success itself and
             // rests on the recorded fault and on the empty message list checked below.
             messages(g)->info("a", nullptr);
             return true;
         }},
        {"called LWMessageFuncs.yesNo",
         [&](GlobalFunc *g, MeshEditOp &) { return messages(g)->yesNo("t", "a", "b") == 0; }},
        {"called LWStateQueryFuncs.numLayers",
         [&](GlobalFunc *g, MeshEditOp &) { return query(g)->numLayers() == 0; }},
        {"called LWStateQueryFuncs.vmap",
         [&](GlobalFunc *g, MeshEditOp &) {
             LWID type = 0;
             return query(g)->vmap(0, &type) == nullptr;
         }},
        {"called LWObjectFuncs.layerMesh",
         [&](GlobalFunc *g, MeshEditOp &) { return objects(g)->layerMesh(0, 1) == nullptr; }},
        {"called LWObjectFuncs.layerName",
         [&](GlobalFunc *g, MeshEditOp &) { return objects(g)->layerName(0, 1) == nullptr; }},
    };
#if MESHEDIT_LEVEL >= 6
    // A level 6 host's table goes on past pntVPMap; reading beyond the published end reaches traps.
    cases.push_back({"called MeshEditOp entry 35 (past pntVPMap)", [](GlobalFunc *, MeshEditOp &e) {
                         // `&e + 1` is the address just past the published table. Reading it as an
                         // array of function pointers makes tail[0] the first entry after
                         // pntVPMap, the one the fault text calls entry 35. This relies on the
                         // host's table really being longer than the published type.
                         auto tail = reinterpret_cast<void *(*const *)(EDStateRef)>(&e + 1);
                         return tail[0](e.state) == nullptr;
                     }});
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // A new host for each case keeps the fault list down to what this one call caused. The
        // edit is still ended normally afterwards, which shows that a trapped call neither closes
        // nor breaks it.
        Host host(twoTrianglesAndOne());
        inActivation(host, [&](GlobalFunc *global, MeshEditBegin *begin) {
            MeshEditOp *edit = begin(0, 0, 2);
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(c.call(global, *edit));
            edit->done(edit->state, 0, 0);
        });
        EXPECT_EQ(host.faults(), std::vector<std::string>{c.fault});
        EXPECT_TRUE(host.messages().empty());
    }
}

// ---- Edits ----------------------------------------------------------------------------------

TEST(HostEdit, PolPntsIsSeenAtOnceAndCommittedOnlyByDoneZero) {
    // Code 0 commits the edit and 5 drops it. Both cases make the same calls, so a difference in
    // the final mesh can come only from the code given to done.
    struct Case {
        EDError code;
        bool committed;
    };
    for (const Case &c : {Case{0, true}, Case{5, false}}) {
        SCOPED_TRACE("done code " + std::to_string(c.code));
        const Mesh original = twoTrianglesAndOne();
        Host host(original);
        withEdit(host, [&](MeshEditOp &edit) {
            const LWPntID list[] = {pnt(3), pnt(1), pnt(2)};
            EXPECT_EQ(edit.polPnts(edit.state, pol(0), 3, list), 0);
            const EDPolygonInfo *record = edit.polyInfo(edit.state, pol(0));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(pointsOf(host, *record), (std::vector<PointIndex>{3, 1, 2}));
            // The host keeps two views: polyInfo already reads the open edit's list {3, 1, 2},
            // while mesh() still gives the committed state.
            EXPECT_EQ(host.mesh(), original) << "nothing is committed before done";
            edit.done(edit.state, c.code, 0);
        });
        Mesh expected = original;
        if (c.committed) expected.polygons[0].points = {3, 1, 2};
        EXPECT_EQ(host.mesh(), expected);
        EXPECT_EQ(host.doneCodes(), std::vector<EDError>{c.code});
        // Calls are counted when they are made, not when they are committed, so polygon 0 has one
        // call in the dropped edit as well.
        EXPECT_EQ(host.polPntsCallsPerPolygon(), (std::vector<std::uint32_t>{1, 0, 0}));
        EXPECT_FALSE(host.editOpen());
        EXPECT_EQ(host.faults(), std::vector<std::string>{});
    }
}

// A polygon rewritten again, to a longer list, a shorter one and none, reads and commits as
// the latest list, and no other polygon changes with it.
TEST(HostEdit, PolygonRewrittenAgainKeepsItsLatestList) {
    const Mesh original = twoTrianglesAndOne();
    Host host(original);
    // The lengths run 3, 4, 2, 0, so the new list has to fit where a shorter one was, and then a
    // longer one. The last list is empty: polPnts gets a count of 0, with a data pointer that may
    // be null, and must still succeed.
    const std::vector<std::vector<PointIndex>> lists = {{3, 1, 2}, {0, 1, 2, 3}, {2, 3}, {}};
    withEdit(host, [&](MeshEditOp &edit) {
        // Polygon 1 is rewritten first and read again after each rewrite of polygon 0. A longer
        // list that spilled over its neighbour's would turn up as something other than {0, 2, 1}.
        const LWPntID other[] = {pnt(0), pnt(2), pnt(1)};
        EXPECT_EQ(edit.polPnts(edit.state, pol(1), 3, other), 0);
        for (const std::vector<PointIndex> &list : lists) {
            SCOPED_TRACE(std::to_string(list.size()) + " points");
            std::vector<LWPntID> ids;
            for (PointIndex point : list) ids.push_back(pnt(point));
            EXPECT_EQ(edit.polPnts(edit.state, pol(0), int(ids.size()), ids.data()), 0);
            const EDPolygonInfo *record = edit.polyInfo(edit.state, pol(0));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(pointsOf(host, *record), list);
            // Asking for polygon 1 retires the record of polygon 0, so the comparison with `list`
            // has to come before this line.
            record = edit.polyInfo(edit.state, pol(1));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(pointsOf(host, *record), (std::vector<PointIndex>{0, 2, 1}));
        }
        edit.done(edit.state, 0, 0);
    });
    Mesh expected = original;
    expected.polygons[0].points = lists.back();
    expected.polygons[1].points = {0, 2, 1};
    EXPECT_EQ(host.mesh(), expected);
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

// Each misuse is refused, leaves the mesh as it was, and is recorded as exactly one fault.
TEST(HostEdit, MisuseIsRefusedAndRecorded) {
    // This host stays alive to the end of the test, so `otherState` is the state of a real edit,
    // only not one of the host under test. Its edit is dropped with code 5 at once.
    Host otherHost(twoTrianglesAndOne());
    EDStateRef otherState = nullptr;
    withEdit(otherHost, [&](MeshEditOp &edit) {
        otherState = edit.state;
        edit.done(edit.state, 5, 0);
    });

    // `faultPart` is a piece of the expected fault text rather than the whole. Apart from the case
    // that leaves its edit open on purpose, each misuse also ends the edit, since an unfinished
    // one would add a second fault.
    struct Case {
        const char *name;
        std::function<void(MeshEditOp &, MeshEditBegin *)> misuse;
        const char *faultPart;
    };
    const LWPntID goodList[] = {pnt(3), pnt(1), pnt(2)};
    // The middle entry is a polygon's identifier dressed up as a point's. The fault names it
    // "entry 1" because entries are counted from 0. The good points on either side show that the
    // whole list is refused, not just the bad entry.
    const LWPntID badList[] = {pnt(3), reinterpret_cast<LWPntID>(pol(1)), pnt(2)};
    const Case cases[] = {
        {"second done",
         [](MeshEditOp &e, MeshEditBegin *) { e.done(e.state, 0, 0), e.done(e.state, 0, 0); },
         "second done"},
        {"operation after done",
         [&](MeshEditOp &e, MeshEditBegin *) {
             e.done(e.state, 5, 0);
             e.polPnts(e.state, pol(0), 3, goodList);
         },
         "polPnts after done"},
        {"state of another host",
         [&](MeshEditOp &e, MeshEditBegin *) {
             // The foreign state is refused, but this host's own edit stays open and has to be
             // ended with its own state on the next line.
             e.polPnts(otherState, pol(0), 3, goodList);
             e.done(e.state, 0, 0);
         },
         "state of no edit"},
        {"made-up state",
         [&](MeshEditOp &e, MeshEditBegin *) {
             e.polyInfo(reinterpret_cast<EDStateRef>(pol(0)), pol(0));
             e.done(e.state, 0, 0);
         },
         "state of no edit"},
        {"point identifier as polygon",
         [&](MeshEditOp &e, MeshEditBegin *) {
             e.polyInfo(e.state, reinterpret_cast<LWPolID>(pnt(0)));
             e.done(e.state, 0, 0);
         },
         "unknown polygon"},
        {"polygon beyond the mesh",
         [&](MeshEditOp &e, MeshEditBegin *) {
             // The mesh has polygons 0 to 2, so 3 is the first index past the end. This checks the
             // boundary itself rather than some far larger number.
             e.pointVPGet(e.state, pnt(0), pol(3), nullptr);
             e.done(e.state, 0, 0);
         },
         "unknown polygon"},
        {"list with a polygon identifier",
         [&](MeshEditOp &e, MeshEditBegin *) {
             e.polPnts(e.state, pol(0), 3, badList);
             e.done(e.state, 0, 0);
         },
         "entry 1"},
        {"negative count",
         [&](MeshEditOp &e, MeshEditBegin *) {
             e.polPnts(e.state, pol(0), -1, goodList);
             e.done(e.state, 0, 0);
         },
         "count -1"},
        {"layer other than the primary",
         [&](MeshEditOp &e, MeshEditBegin *) {
             e.polyCount(e.state, 1, 1);
             e.done(e.state, 0, 0);
         },
         "layer 1"},
        {"count of a mode past the last",
         [&](MeshEditOp &e, MeshEditBegin *) {
             // The two modes in use are 0 for all polygons and EDCOUNT_SELECT, which is 1, for the
             // selected ones. One more gives the mode 2 named in the fault, and the count answered
             // is 0.
             EXPECT_EQ(e.polyCount(e.state, 0, EDCOUNT_SELECT + 1), 0);
             e.done(e.state, 0, 0);
         },
         "polyCount: mode 2"},
        {"second begin while open",
         [&](MeshEditOp &e, MeshEditBegin *begin) {
             // The refused begin must not disturb the edit already open: ending that edit on the
             // next line adds no fault of its own.
             EXPECT_EQ(begin(0, 0, 2), nullptr);
             e.done(e.state, 0, 0);
         },
         "while an edit is open"},
        {"map that does not exist",
         [&](MeshEditOp &e, MeshEditBegin *) {
             float value[2] = {1, 1};
             e.pntVPMap(e.state, pnt(0), pol(0), LWVMAP_TXUV, "missing", 2, value);
             e.done(e.state, 0, 0);
         },
         "no TXUV map named \"missing\""},
        {"UV value of dimension 3",
         [&](MeshEditOp &e, MeshEditBegin *) {
             float value[3] = {1, 1, 1};
             e.pntVPMap(e.state, pnt(0), pol(0), LWVMAP_TXUV, "uv", 3, value);
             e.done(e.state, 0, 0);
         },
         "dimension 3"},
        {"edit left open", [](MeshEditOp &, MeshEditBegin *) {}, "edit left open"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh original = twoTrianglesAndOne();
        Host host(original);
        inActivation(host, [&](GlobalFunc *, MeshEditBegin *begin) {
            MeshEditOp *edit = begin(0, 0, 2);
            ASSERT_NE(edit, nullptr);
            c.misuse(*edit, begin);
        });
        // Most of these misuses are followed by done with code 0, so the unchanged mesh shows that
        // the refused call left nothing behind to commit.
        EXPECT_EQ(host.mesh(), original);
        // The size is asserted, not merely expected, because the next line reads the first fault
        // and must not do so on an empty list.
        ASSERT_EQ(host.faults().size(), 1u);
        EXPECT_NE(host.faults()[0].find(c.faultPart), std::string::npos) << host.faults()[0];
    }
}

TEST(HostEdit, PolyCountCountsSelectedOrAllPolygons) {
    Host host(twoTrianglesAndOne());
    withEdit(host, [&](MeshEditOp &edit) {
        // Mode 1 leaves out polygon 2, the one the fixture deselects, and counts 2; mode 0 counts
        // all 3.
        EXPECT_EQ(edit.polyCount(edit.state, 0, 1), 2);
        EXPECT_EQ(edit.polyCount(edit.state, 0, 0), 3);
        edit.done(edit.state, 0, 0);
    });
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

TEST(HostActivation, PassesItsArgumentsAndReachesTheHostOnlyWhileActivating) {
    // `activate` below is a captureless lambda, so that it can be passed as a plain activation
    // function. What it sees reaches the test through this struct, handed over as the server data.
    struct Seen {
        int version = 0;
        void *serverData = nullptr;
        GlobalFunc *global = nullptr;
    };
    Host host(twoTrianglesAndOne());
    Seen seen;
    const auto activate = [](int version, GlobalFunc *global, void *local,
                             void *serverData) -> int {
        auto &s = *static_cast<Seen *>(serverData);
        s = {version, serverData, global};
        // The edit is begun and ended here so that exactly one begin is counted and no open edit
        // is reported. The code 7 returned afterwards is one the host has to hand back unchanged.
        auto *edit = reinterpret_cast<MeshEditBegin *>(local)(0, 0, 2);
        edit->done(edit->state, 0, 0);
        return 7;
    };
    EXPECT_EQ(host.activate(activate, 6, &seen), 7);
    EXPECT_EQ(seen.version, 6);
    EXPECT_EQ(seen.serverData, &seen);
    EXPECT_EQ(host.callCounts().meshEditBegin, 1u);
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
    // The lookup function was kept past the end of its activation. Calling it then stops the
    // process with a message instead of returning null, so a module that stores it is caught at
    // once. The call runs in the death test's child process.
    EXPECT_DEATH(seen.global(LWMESSAGEFUNCS_GLOBAL, 0), "outside an activation");
}

// ---- Services and failure injection -----------------------------------------------------------

TEST(HostServices, LookupsAnswerByNameAndMissingServicesAreNull) {
    // The stand-in host is of the native build's level 6: the object service of level 4 lays
    // its records out otherwise, so it is not offered.
    const char *const names[] = {LWMESSAGEFUNCS_GLOBAL, LWSTATEQUERYFUNCS_GLOBAL,
                                 LWOBJECTFUNCS_GLOBAL_LEVEL6};
    for (const char *missing : names) {
        SCOPED_TRACE(missing);
        HostSettings settings;
        settings.missingServices = {missing};
        Host host(twoTrianglesAndOne(), settings);
        inActivation(host, [&](GlobalFunc *global, MeshEditBegin *) {
            for (const char *name : names) {
                // Both sides are truth values: the lookup is null exactly when `name` is the
                // service withheld in this round. The two services still offered are thus checked
                // along with the missing one.
                EXPECT_EQ(global(name, 0) == nullptr, std::strcmp(name, missing) == 0) << name;
            }
            EXPECT_EQ(global(LWOBJECTFUNCS_GLOBAL_LEVEL4, 0), nullptr);
            EXPECT_EQ(global("Scene Objects 5", 0), nullptr);
        });
        // Three names from the list, the level 4 object service and one unknown name make five
        // lookups. Failed lookups are counted too, but are no faults, because a module may ask for
        // a service that is not there.
        EXPECT_EQ(host.callCounts().lookup, 5u);
        EXPECT_EQ(host.faults(), std::vector<std::string>{});
    }
}

TEST(HostServices, ModesMessagesAndMapNamesAnswerAsSet) {
    HostSettings settings;
    settings.selectionMode = 0;
    settings.symmetryMode = 1;
    settings.nullMapNames = {1};
    Host host(twoTrianglesAndOne(), settings);
    inActivation(host, [&](GlobalFunc *global, MeshEditBegin *) {
        auto *query = static_cast<LWStateQueryFuncs *>(global(LWSTATEQUERYFUNCS_GLOBAL, 0));
        auto *objects = static_cast<LWObjectFuncs *>(global(LWOBJECTFUNCS_GLOBAL_LEVEL6, 0));
        auto *messages = static_cast<LWMessageFuncs *>(global(LWMESSAGEFUNCS_GLOBAL, 0));
        // mode(0) answers the selection mode and mode(1) the symmetry mode. They are set to 0 and
        // 1, so a host that swapped them would fail both checks.
        EXPECT_EQ(query->mode(0), 0);
        EXPECT_EQ(query->mode(1), 1);
        EXPECT_EQ(objects->numVMaps(LWVMAP_TXUV), 2);
        EXPECT_EQ(objects->numVMaps(LWID_('W', 'G', 'H', 'T')), 0);
        EXPECT_STREQ(objects->vmapName(LWVMAP_TXUV, 0), "uv");
        // Index 1 is a real map whose name is withheld, and index 2 is past the last map. Both
        // answer null, although the count above still includes the withheld one.
        EXPECT_EQ(objects->vmapName(LWVMAP_TXUV, 1), nullptr);
        EXPECT_EQ(objects->vmapName(LWVMAP_TXUV, 2), nullptr);
        // The settings are read when a call is made, so a change in the middle of an activation
        // takes effect with the next call. The count answered is then 1500, while the mesh still
        // has two maps.
        host.settings().reportedMapCount = 1500;
        EXPECT_EQ(objects->numVMaps(LWVMAP_TXUV), 1500);
        messages->error("Select polygon pairs.", nullptr);
        messages->error("first", "second");
    });
    // A null second line is recorded as an absent one, which keeps it apart from a line that is
    // there but empty.
    const std::vector<ShownMessage> expected = {
        {"Select polygon pairs.", std::nullopt},
        {"first", "second"},
    };
    EXPECT_EQ(host.messages(), expected);
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

TEST(HostServices, PolyScanFailsAfterTheGivenNumberOfPolygons) {
    // The callbacks delivered are the smaller of `failAfter` and the mesh's three polygons: 0
    // gives 0, 2 gives 2 and 10 gives 3. In the last case the scan still answers 9, so a module
    // cannot take having seen every polygon for success.
    struct Case {
        std::size_t failAfter;
        std::uint64_t delivered;
    };
    for (const Case &c : {Case{0, 0}, Case{2, 2}, Case{10, 3}}) {
        SCOPED_TRACE("fail after " + std::to_string(c.failAfter));
        HostSettings settings;
        settings.polyScanFailure = 9;
        settings.polyScanFailAfter = c.failAfter;
        Host host(twoTrianglesAndOne(), settings);
        withEdit(host, [&](MeshEditOp &edit) {
            const auto accept = [](void *, const EDPolygonInfo *) -> EDError { return 0; };
            EXPECT_EQ(edit.polyScan(edit.state, accept, nullptr, 0), 9);
            edit.done(edit.state, 5, 0);
        });
        EXPECT_EQ(host.callCounts().scanCallbacks, c.delivered);
    }
}

TEST(HostServices, PolyScanStopsAtTheCallbacksCode) {
    Host host(twoTrianglesAndOne());
    withEdit(host, [&](MeshEditOp &edit) {
        // The callback counts its calls through the data pointer and refuses on the second.
        // polyScan must hand that code 4 back unchanged and leave the third polygon undelivered,
        // so the count stays at 2.
        const auto refuseSecond = [](void *data, const EDPolygonInfo *) -> EDError {
            return ++*static_cast<int *>(data) == 2 ? 4 : 0;
        };
        int calls = 0;
        EXPECT_EQ(edit.polyScan(edit.state, refuseSecond, &calls, 0), 4);
        EXPECT_EQ(calls, 2);
        edit.done(edit.state, 5, 0);
    });
}

TEST(HostServices, InjectedFailuresOfRecordsAndEditBegin) {
    HostSettings settings;
    settings.polygonsWithoutRecord = {1};
    settings.pointsWithoutRecord = {2};
    settings.polygonsWithNullPoints = {2};
    // Polygon 0 has three points but its record will claim 1025. The other settings strike polygon
    // 1, point 2 and polygon 2, so the injected failures do not overlap.
    settings.pointCountOverrides = {{0, 1025}};
    Host host(twoTrianglesAndOne(), settings);
    withEdit(host, [&](MeshEditOp &edit) {
        EXPECT_EQ(edit.polyInfo(edit.state, pol(1)), nullptr);
        EXPECT_EQ(edit.pointInfo(edit.state, pnt(2)), nullptr);
        EXPECT_NE(edit.pointInfo(edit.state, pnt(1)), nullptr);

        const EDPolygonInfo *nullPoints = edit.polyInfo(edit.state, pol(2));
        ASSERT_NE(nullPoints, nullptr);
        EXPECT_EQ(nullPoints->points, nullptr);
        // The count stays the real 3 while the array is null. The record must therefore not go
        // through pointsOf, which would read from the null array.
        EXPECT_EQ(nullPoints->numPnts, 3);

        const EDPolygonInfo *oversized = edit.polyInfo(edit.state, pol(0));
        ASSERT_NE(oversized, nullptr);
        ASSERT_EQ(oversized->numPnts, 1025);
        // pointsOf reads as many entries as the record claims, so the host has to supply an array
        // of 1025. The first three entries are the real points; the last, at index 1024, is known
        // to be padding.
        const std::vector<PointIndex> all = pointsOf(host, *oversized);
        EXPECT_EQ(std::vector<PointIndex>(all.begin(), all.begin() + 3),
                  (std::vector<PointIndex>{0, 1, 2}));
        EXPECT_FALSE(host.pointIndex(oversized->points[1024])) << "padding names no point";
        edit.done(edit.state, 0, 0);
    });
    EXPECT_EQ(host.faults(), std::vector<std::string>{});

    // The same host is used again with a new setting. Since begin answers null there is no edit to
    // end, and the missing done must not be reported as an edit left open.
    host.settings().editBeginFails = true;
    inActivation(host,
                 [](GlobalFunc *, MeshEditBegin *begin) { EXPECT_EQ(begin(0, 0, 2), nullptr); });
    EXPECT_FALSE(host.editOpen());
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

// ---- UV maps --------------------------------------------------------------------------------

TEST(HostUv, PerPolygonValuesAreReadAndWrittenInTheNamedMap) {
    Host host(twoTrianglesAndOne());
    withEdit(host, [&](MeshEditOp &edit) {
        // pointVPGet takes no map: it reads from the map chosen by the last pointVSet. This call
        // therefore has to come before the reads below, while pntVPMap names its map itself.
        ASSERT_NE(edit.pointVSet(edit.state, nullptr, LWVMAP_TXUV, "uv"), nullptr);
        float value[2] = {-1, -1};
        EXPECT_EQ(edit.pointVPGet(edit.state, pnt(1), pol(0), value), 0)
            << "a per-point value is no per-polygon value";
        ASSERT_EQ(edit.pointVPGet(edit.state, pnt(0), pol(1), value), 1);
        EXPECT_EQ(value[0], 0.25f);
        EXPECT_EQ(value[1], 0.75f);

        float carried[2] = {0.125f, 0.5f};
        EXPECT_EQ(edit.pntVPMap(edit.state, pnt(3), pol(0), LWVMAP_TXUV, "uv", 2, carried), 0);
        // A null value removes the entry. The read on the next line shows that the removal is seen
        // inside the open edit, before done commits it.
        EXPECT_EQ(edit.pntVPMap(edit.state, pnt(0), pol(1), LWVMAP_TXUV, "uv", 2, nullptr), 0);
        EXPECT_EQ(edit.pointVPGet(edit.state, pnt(0), pol(1), value), 0);
        edit.done(edit.state, 0, 0);
    });
    Mesh expected = twoTrianglesAndOne();
    // The whole table is assigned, not added to: the fixture's value for point 0 in polygon 1 is
    // gone, and the one for point 3 in polygon 0 is the only one left.
    expected.uvMaps[0].perPolygon = {{{3, 0}, {0.125f, 0.5f}}};
    EXPECT_EQ(host.mesh(), expected);
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

TEST(HostUv, HandleStatisticsTellReturnedHandlesFromOthers) {
    Host host(twoTrianglesAndOne());
    void *uvHandle = nullptr;
    void *secondHandle = nullptr;
    withEdit(host, [&](MeshEditOp &edit) {
        uvHandle = edit.pointVSet(edit.state, nullptr, LWVMAP_TXUV, "uv");
        secondHandle = edit.pointVSet(edit.state, nullptr, LWVMAP_TXUV, "second");
        EXPECT_NE(uvHandle, secondHandle);
        EXPECT_EQ(edit.pointVSet(edit.state, uvHandle, LWVMAP_TXUV, "uv"), uvHandle);
        edit.pointVSet(edit.state, secondHandle, LWVMAP_TXUV, "uv");
        edit.done(edit.state, 0, 0);
    });
    // A handle kept from an earlier edit is not one this edit returned.
    withEdit(host, [&](MeshEditOp &edit) {
        edit.pointVSet(edit.state, uvHandle, LWVMAP_TXUV, "uv");
        edit.done(edit.state, 0, 0);
    });
    // Two calls passed null. One passed the handle of "uv" for "uv" itself. Two count as other:
    // the handle of "second" passed for "uv", and the handle of "uv" carried over into a later
    // edit, even though the map is the same.
    const UvHandleStats &stats = host.uvHandleStats();
    EXPECT_EQ(stats.passedNull, 2u);
    EXPECT_EQ(stats.passedMatching, 1u);
    EXPECT_EQ(stats.passedOther, 2u);
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

// The square of twoTrianglesAndOne with maps of other types after its two UV maps: a colour
// map, a weight map named like the colour map, and a second colour map.
Mesh withMapsOfOtherTypes() {
    Mesh mesh = twoTrianglesAndOne();
    // The fields are type, name, dimension, per-point values and per-polygon values. Point 2 has
    // only a per-point colour here, while the weight map below has a per-polygon value for point 2
    // in polygon 0. A lookup that confused the two kinds or the two maps would find a value where
    // there is none.
    VertexMap paint{LWVMAP_RGBA, "paint", 4, {{2, {1, 0, 0, 1}}}, {{{0, 1}, {0.5f, 0.25f, 0, 1}}}};
    VertexMap weight{LWVMAP_WGHT, "paint", 1, {}, {{{2, 0}, {0.75f}}}};
    VertexMap dirt{LWVMAP_RGBA, "dirt", 4, {}, {}};
    mesh.otherMaps = {paint, weight, dirt};
    return mesh;
}

TEST(HostMaps, TheListNamesEveryTypeAndEachTypeCountsNamesAndSizesItsMaps) {
    Host host(withMapsOfOtherTypes());
    inActivation(host, [&](GlobalFunc *global, MeshEditBegin *) {
        auto *objects = static_cast<LWObjectFuncs *>(global(LWOBJECTFUNCS_GLOBAL_LEVEL6, 0));
        EXPECT_EQ(objects->numVMaps(0), 5);
        // The list holds the two UV maps first, then the other maps in their order in the mesh.
        // There are five entries, so index 5 is past the end and answers type 0, as does index -1
        // below.
        const LWID listed[] = {LWVMAP_TXUV, LWVMAP_TXUV, LWVMAP_RGBA, LWVMAP_WGHT, LWVMAP_RGBA, 0};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(objects->vmapType(i), listed[i]) << "entry " << i;
        EXPECT_EQ(objects->vmapType(-1), 0u);
        EXPECT_EQ(objects->numVMaps(LWVMAP_TXUV), 2);
        EXPECT_EQ(objects->numVMaps(LWVMAP_RGBA), 2);
        EXPECT_EQ(objects->numVMaps(LWVMAP_NORM), 0);
        // Indices for names and dimensions count within one type. "dirt" is colour map 1, although
        // it is entry 4 of the list over all types.
        EXPECT_STREQ(objects->vmapName(LWVMAP_RGBA, 1), "dirt");
        EXPECT_STREQ(objects->vmapName(LWVMAP_WGHT, 0), "paint");
        EXPECT_EQ(objects->vmapName(LWVMAP_WGHT, 1), nullptr);
        EXPECT_EQ(objects->vmapDim(LWVMAP_RGBA, 0), 4);
        EXPECT_EQ(objects->vmapDim(LWVMAP_WGHT, 0), 1);
        EXPECT_EQ(objects->vmapDim(LWVMAP_NORM, 0), 0);

        // Told otherwise, it answers otherwise.
        HostSettings &told = host.settings();
        told.reportedListLength = 1 << 30;
        // Entry 2 is really a colour map and is now denied, while entry 7 is past the end of the
        // list and now claims a type. Both kinds of contradiction between the list and the mesh
        // can be set up this way.
        told.listTypeAnswers = {{2, 0}, {7, LWVMAP_NORM}};
        told.reportedTypeCounts = {{LWVMAP_RGBA, -3}};
        told.dimensionAnswers = {{{LWVMAP_WGHT, 0}, 1 << 20}};
        told.nullTypedMapNames = {{LWVMAP_RGBA, 1}};
        told.namesOfNoMap = {{LWVMAP_NORM, 0}};
        EXPECT_EQ(objects->numVMaps(0), 1 << 30);
        EXPECT_EQ(objects->vmapType(2), 0u);
        EXPECT_EQ(objects->vmapType(7), LWVMAP_NORM);
        EXPECT_EQ(objects->numVMaps(LWVMAP_RGBA), -3);
        EXPECT_EQ(objects->vmapDim(LWVMAP_WGHT, 0), 1 << 20);
        EXPECT_EQ(objects->vmapName(LWVMAP_RGBA, 1), nullptr);
        EXPECT_STREQ(objects->vmapName(LWVMAP_NORM, 0), NAME_OF_NO_MAP);
        // The mesh has no map of this type, and the same question was answered with 0 above. Once
        // the host names such a map it also gives it a dimension, 1, so that a module goes on to
        // use the name.
        EXPECT_EQ(objects->vmapDim(LWVMAP_NORM, 0), 1);
        told.allMapNamesNull = true;
        EXPECT_EQ(objects->vmapName(LWVMAP_RGBA, 0), nullptr);
    });
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
    // Six calls in the loop, one with -1 and two after the settings changed make nine; for
    // dimensions it is three before the change and two after. Overridden answers are counted like
    // the others.
    EXPECT_EQ(host.callCounts().vmapType, 9u);
    EXPECT_EQ(host.callCounts().vmapDim, 5u);
}

TEST(HostMaps, PerPolygonValuesHaveTheirMapsDimension) {
    Host host(withMapsOfOtherTypes());
    withEdit(host, [&](MeshEditOp &edit) {
        ASSERT_NE(edit.pointVSet(edit.state, nullptr, LWVMAP_RGBA, "paint"), nullptr);
        // There is one float more than the colour map has components, and all start at -1, so a
        // write past the map's dimension would show in the last one.
        float value[5] = {-1, -1, -1, -1, -1};
        ASSERT_EQ(edit.pointVPGet(edit.state, pnt(0), pol(1), value), 1);
        EXPECT_EQ(std::vector<float>(value, value + 5), (std::vector<float>{0.5f, 0.25f, 0, 1, -1}))
            << "four floats written, the fifth untouched";
        EXPECT_EQ(edit.pointVPGet(edit.state, pnt(2), pol(0), value), 0)
            << "the weight map of the same name is another map";

        ASSERT_NE(edit.pointVSet(edit.state, nullptr, LWVMAP_WGHT, "paint"), nullptr);
        ASSERT_EQ(edit.pointVPGet(edit.state, pnt(2), pol(0), value), 1);
        EXPECT_EQ(value[0], 0.75f);
        // The 0.25 is left over from the colour read above. Reading a weight, which has one
        // component, must not touch it.
        EXPECT_EQ(value[1], 0.25f) << "one float written";

        float carried[4] = {0.125f, 0.25f, 0.5f, 1};
        EXPECT_EQ(edit.pntVPMap(edit.state, pnt(3), pol(0), LWVMAP_RGBA, "dirt", 4, carried), 0);
        EXPECT_EQ(edit.pntVPMap(edit.state, pnt(2), pol(0), LWVMAP_WGHT, "paint", 1, nullptr), 0);
        edit.done(edit.state, 0, 0);
    });
    Mesh expected = withMapsOfOtherTypes();
    expected.otherMaps[1].perPolygon.clear();
    expected.otherMaps[2].perPolygon = {{{3, 0}, {0.125f, 0.25f, 0.5f, 1}}};
    EXPECT_EQ(host.mesh(), expected);
    EXPECT_EQ(host.faults(), std::vector<std::string>{});
}

TEST(HostMaps, MisuseOfMapsIsRecordedAndTheHostsOwnUnknownNameIsNot) {
    struct Case {
        const char *name;
        std::function<void(MeshEditOp &)> misuse;
        const char *fault;  // null: none
    };
    float value[4] = {1, 1, 1, 1};
    const Case cases[] = {
        {"colour value of dimension 3",
         [&](MeshEditOp &e) {
             e.pntVPMap(e.state, pnt(0), pol(0), LWVMAP_RGBA, "paint", 3, value);
         },
         "RGBA map \"paint\" with dimension 3 (4 expected)"},
        {"colour map asked for as a UV map",
         [&](MeshEditOp &e) { e.pointVSet(e.state, nullptr, LWVMAP_TXUV, "paint"); },
         "pointVSet: no TXUV map named \"paint\""},
        {"the host's own name of no map",
         [&](MeshEditOp &e) {
             // The name came from the host, so using it is no fault of the module. pointVSet
             // answers null, and the read after it finds nothing, although point 0 in polygon 1
             // does have values in other maps. The write is refused with an error code that the
             // module can act on.
             EXPECT_EQ(e.pointVSet(e.state, nullptr, LWVMAP_NORM, NAME_OF_NO_MAP), nullptr);
             EXPECT_EQ(e.pointVPGet(e.state, pnt(0), pol(1), value), 0);
             EXPECT_EQ(e.pntVPMap(e.state, pnt(0), pol(1), LWVMAP_NORM, NAME_OF_NO_MAP, 1, value),
                       EDERR_BADVMAP);
         },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings settings;
        settings.namesOfNoMap = {{LWVMAP_NORM, 0}};
        const Mesh original = withMapsOfOtherTypes();
        Host host(original, settings);
        withEdit(host, [&](MeshEditOp &edit) {
            c.misuse(edit);
            edit.done(edit.state, 0, 0);
        });
        // The edit is ended with code 0, so a refused write that had been kept would have been
        // committed and would show here.
        EXPECT_EQ(host.mesh(), original);
        if (!c.fault) {
            EXPECT_EQ(host.faults(), std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(host.faults().size(), 1u);
        EXPECT_NE(host.faults()[0].find(c.fault), std::string::npos) << host.faults()[0];
    }
    Mesh unsound = withMapsOfOtherTypes();
    // A colour map has four components, so a value with two makes the mesh unsound and the host
    // refuses it when constructed.
    unsound.otherMaps[0].perPoint[3] = {1, 2};
    EXPECT_THROW(Host{unsound}, std::invalid_argument);
    // The mesh is built afresh so that the short value from the check above cannot be what makes
    // this one throw. Here it is the second colour map taking the name of the first. A colour map
    // and a weight map may share a name, as "paint" does in the fixture.
    unsound = withMapsOfOtherTypes();
    unsound.otherMaps[2].name = "paint";
    EXPECT_THROW(Host{unsound}, std::invalid_argument);
}

// ---- What committed edits replaced ----------------------------------------------------------

// Calls made on an open edit, and the code of the done that ends it.
struct EditCalls {
    // The calls must not end the edit themselves: the test's loop does that with `doneCode`, which
    // commits unless a case sets another code.
    std::function<void(MeshEditOp &)> calls;
    EDError doneCode = EDERR_NONE;
};

void rewritePolygon(MeshEditOp &edit, PolygonIndex polygon, const std::vector<PointIndex> &list) {
    std::vector<LWPntID> ids;
    for (PointIndex point : list) ids.push_back(pnt(point));
    ASSERT_EQ(edit.polPnts(edit.state, pol(polygon), int(ids.size()), ids.data()), 0);
}

// Sets (or, with no components, removes) the value of a point in a polygon in a named map.
void setValue(MeshEditOp &edit, LWID type, const char *map, int dimension, PointIndex point,
              PolygonIndex polygon, std::vector<float> components) {
    // No components means removal, passed to the host as null. A value of a selection set has no
    // components either, so this helper can remove one but not set one. The dimension is passed on
    // as given and has to match the number of components.
    float *value = components.empty() ? nullptr : components.data();
    ASSERT_EQ(edit.pntVPMap(edit.state, pnt(point), pol(polygon), type, map, dimension, value), 0);
}

void setUv(MeshEditOp &edit, PointIndex point, PolygonIndex polygon, std::vector<float> uv) {
    setValue(edit, LWVMAP_TXUV, "uv", 2, point, polygon, std::move(uv));
}

// What pointVPGet reads for a point in a polygon in the UV map "uv": its value, or nothing.
std::vector<float> readUv(MeshEditOp &edit, PointIndex point, PolygonIndex polygon) {
    // The map is chosen on each read because calls in between may have chosen another. This
    // replaces whatever map the edit had chosen, so a later pointVPGet reads from "uv" as well.
    edit.pointVSet(edit.state, nullptr, LWVMAP_TXUV, "uv");
    float value[2] = {-1, -1};
    if (edit.pointVPGet(edit.state, pnt(point), pol(polygon), value) == 0) return {};
    return {value[0], value[1]};
}

// A fan of `triangles` triangles around point 0, then one polygon of the fan's rim, with a UV map
// "uv" that has no values: enough changes of one edit, and of one polygon, to make the host's
// record of them grow many times.
Mesh fanAndRimWithUvMap(PointIndex triangles) {
    std::vector<fixtures::Position> points{{0, 0, 0}};
    std::vector<std::vector<PointIndex>> lists;
    // Point 0 is the centre, and this loop adds `triangles` + 1 rim points with indices from 1.
    // For 300 triangles that makes 302 points, 301 polygons and a rim of 301 corners. With 900
    // corners in the triangles, there are 1201 point-in-polygon values to set.
    for (PointIndex k = 0; k <= triangles; ++k) points.push_back({double(k), 1, 0});
    for (PointIndex k = 1; k <= triangles; ++k) lists.push_back({0, k, k + 1});
    lists.emplace_back();
    // The rim is walked backwards, so each edge it shares with a triangle runs the opposite way in
    // the two polygons.
    for (PointIndex k = triangles + 1; k >= 1; --k) lists.back().push_back(k);
    Mesh mesh = fixtures::meshOf(points, lists);
    mesh.uvMaps.push_back({"uv", {}, {}});
    return mesh;
}

// The mesh of twoTrianglesAndOne with a selection set that holds point 0 in polygon 1.
Mesh selectionSetOnTwoTrianglesAndOne() {
    Mesh mesh = twoTrianglesAndOne();
    // The map has dimension 0, so its entry carries an empty list: that the key is there at all is
    // the whole value. Code that took an empty value for a missing one would lose the entry.
    mesh.otherMaps = {{LWVMAP_PICK, "chosen", 0, {}, {{{0, 1}, {}}}}};
    return mesh;
}

// Each case's edits change the mesh as `edited` says (the latest list and value win, a removal
// stays a removal, a dropped edit changes nothing), and what the host records they replaced, put
// back into a copy of the edited mesh, gives the mesh the host was given.
TEST(HostReplaced, PuttingBackWhatEditsReplacedGivesTheMeshTheHostWasGiven) {
    // `original` is what the host is given, `edits` run in order, each in an activation of its
    // own, and `edited` turns a copy of the original into the mesh expected afterwards.
    struct Case {
        const char *name;
        Mesh original;
        std::vector<EditCalls> edits;
        std::function<void(Mesh &)> edited;
    };
    const Case cases[] = {
        {"a value set, then removed",
         twoTrianglesAndOne(),
         {{[](MeshEditOp &edit) {
             // The value was {0.25, 0.75} before the edit. The record must keep that one, not the
             // {0.5, 0.5} that was there for a moment when the removal came. Point 2 in polygon 0
             // had no value, so for it the edit ends where it began.
             setUv(edit, 0, 1, {0.5f, 0.5f});
             setUv(edit, 0, 1, {});
             EXPECT_EQ(readUv(edit, 0, 1), std::vector<float>{});
             setUv(edit, 2, 0, {0.5f, 0.5f});
             setUv(edit, 2, 0, {});
         }}},
         [](Mesh &mesh) { mesh.uvMaps[0].perPolygon.clear(); }},
        {"a value removed, then set",
         twoTrianglesAndOne(),
         {{[](MeshEditOp &edit) {
             setUv(edit, 0, 1, {});
             setUv(edit, 0, 1, {1, 0});
             EXPECT_EQ(readUv(edit, 0, 1), (std::vector<float>{1, 0}));
         }}},
         [](Mesh &mesh) {
             mesh.uvMaps[0].perPolygon[{0, 1}] = {1, 0};
         }},
        {"values set twice, where there was one and where there was none",
         twoTrianglesAndOne(),
         {{[](MeshEditOp &edit) {
             // Point 0 in polygon 1 has a value to put back, while point 3 in polygon 1 has none
             // and must lose its value on restoring. The second write must not make the first
             // write's value look like the original.
             for (const PointInPolygon &at : {PointInPolygon{0, 1}, PointInPolygon{3, 1}}) {
                 setUv(edit, at.first, at.second, {0.5f, 0.5f});
                 setUv(edit, at.first, at.second, {0.125f, 1});
                 EXPECT_EQ(readUv(edit, at.first, at.second), (std::vector<float>{0.125f, 1}));
             }
         }}},
         [](Mesh &mesh) {
             mesh.uvMaps[0].perPolygon = {{{0, 1}, {0.125f, 1}}, {{3, 1}, {0.125f, 1}}};
         }},
        {"a polygon rewritten twice, longer then shorter",
         twoTrianglesAndOne(),
         {{[](MeshEditOp &edit) {
             // The original list {0, 2, 3} lies between the two in length, so neither the growing
             // nor the shrinking rewrite may replace it in the record.
             rewritePolygon(edit, 1, {0, 1, 2, 3});
             rewritePolygon(edit, 1, {3, 2});
         }}},
         [](Mesh &mesh) {
             mesh.polygons[1].points = {3, 2};
         }},
        {"values of maps of other dimensions",
         withMapsOfOtherTypes(),
         {{[](MeshEditOp &edit) {
             // One edit removes, adds and changes values in maps of dimensions 4, 4, 1 and 2. The
             // record therefore has to keep values of differing lengths apart and tell for each
             // whether there was one before.
             setValue(edit, LWVMAP_RGBA, "paint", 4, 0, 1, {});
             setValue(edit, LWVMAP_RGBA, "dirt", 4, 1, 0, {1, 2, 3, 4});
             setValue(edit, LWVMAP_WGHT, "paint", 1, 2, 0, {0.5f});
             setUv(edit, 0, 1, {});
         }}},
         [](Mesh &mesh) {
             mesh.otherMaps[0].perPolygon.clear();
             mesh.otherMaps[2].perPolygon = {{{1, 0}, {1, 2, 3, 4}}};
             mesh.otherMaps[1].perPolygon = {{{2, 0}, {0.5f}}};
             mesh.uvMaps[0].perPolygon.clear();
         }},
        {"values of a selection set, which have no components",
         selectionSetOnTwoTrianglesAndOne(),
         {{[](MeshEditOp &edit) {
             setValue(edit, LWVMAP_PICK, "chosen", 0, 0, 1, {});
             // A non-null pointer sets the value and null would remove it, so a pointer is needed
             // even though the map has no components to read from it.
             float none = 0;
             ASSERT_EQ(edit.pntVPMap(edit.state, pnt(3), pol(1), LWVMAP_PICK, "chosen", 0, &none),
                       0);
             edit.pointVSet(edit.state, nullptr, LWVMAP_PICK, "chosen");
             EXPECT_EQ(edit.pointVPGet(edit.state, pnt(3), pol(1), &none), 1);
             EXPECT_EQ(edit.pointVPGet(edit.state, pnt(0), pol(1), &none), 0);
         }}},
         [](Mesh &mesh) {
             mesh.otherMaps[0].perPolygon = {{{3, 1}, {}}};
         }},
        {"an edit dropped with a code other than 0",
         twoTrianglesAndOne(),
         {{[](MeshEditOp &edit) {
               rewritePolygon(edit, 0, {3, 1, 2});
               setUv(edit, 0, 1, {});
           },
           5}},
         [](Mesh &) {}},
        {"two edits in a row, the second changing again what the first changed",
         twoTrianglesAndOne(),
         {{[](MeshEditOp &edit) {
              // The second edit changes polygon 0 again. The record covers both edits, so it has
              // to give back {0, 1, 2} from before the first, not the {3, 1, 2} the second one
              // replaced.
              rewritePolygon(edit, 0, {3, 1, 2});
              setUv(edit, 0, 1, {1, 1});
          }},
          {[](MeshEditOp &edit) {
              EXPECT_EQ(readUv(edit, 0, 1), (std::vector<float>{1, 1}));
              rewritePolygon(edit, 0, {2, 3, 1});
              rewritePolygon(edit, 1, {0, 3, 2});
              setUv(edit, 0, 1, {});
              setUv(edit, 3, 0, {0, 1});
          }}},
         [](Mesh &mesh) {
             mesh.polygons[0].points = {2, 3, 1};
             mesh.polygons[1].points = {0, 3, 2};
             mesh.uvMaps[0].perPolygon = {{{3, 0}, {0, 1}}};
         }},
        {"a committed edit, then a dropped one",
         twoTrianglesAndOne(),
         {{[](MeshEditOp &edit) {
              // The first edit's value is committed, so the dropped edit after it must leave both
              // that value and the record that there was none before it.
              setUv(edit, 3, 0, {0, 1});
          }},
          {[](MeshEditOp &edit) {
               setUv(edit, 3, 0, {1, 0});
           },
           5}},
         [](Mesh &mesh) {
             mesh.uvMaps[0].perPolygon[{3, 0}] = {0, 1};
         }},
        {"every corner of many polygons and of one of many points, each read back",
         fanAndRimWithUvMap(300),
         {{[](MeshEditOp &edit) {
             const Mesh mesh = fanAndRimWithUvMap(300);
             // The first round writes every corner and the second reads them all. Reading back
             // right after each write would miss a value damaged by a later one, for instance
             // while the host's storage grows.
             for (int round = 0; round < 2; ++round) {
                 for (PolygonIndex p = 0; p < mesh.polygons.size(); ++p) {
                     for (PointIndex point : mesh.polygons[p].points) {
                         // The value is made from the polygon and the point, so no two corners
                         // share one: point 5 in polygon 300 gets {300, 5}. An entry filed under
                         // the wrong corner therefore cannot pass.
                         const std::vector<float> uv{float(p), float(point)};
                         if (round == 0) {
                             setUv(edit, point, p, uv);
                         } else {
                             ASSERT_EQ(readUv(edit, point, p), uv) << point << " in " << p;
                         }
                     }
                 }
             }
         }}},
         [](Mesh &mesh) {
             for (PolygonIndex p = 0; p < mesh.polygons.size(); ++p) {
                 for (PointIndex point : mesh.polygons[p].points)
                     mesh.uvMaps[0].perPolygon[{point, p}] = {float(p), float(point)};
             }
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Host host(c.original);
        for (const EditCalls &edit : c.edits) {
            withEdit(host, [&](MeshEditOp &op) {
                edit.calls(op);
                op.done(op.state, edit.doneCode, 0);
            });
        }
        EXPECT_EQ(host.faults(), std::vector<std::string>{});
        Mesh expected = c.original;
        c.edited(expected);
        EXPECT_EQ(host.mesh(), expected) << "the edited mesh";
        const ReplacedByEdits replaced = host.takeReplacedByEdits();
        // The record is empty exactly when the edits left the mesh as it was. Of these cases that
        // is the one whose only edit is dropped.
        EXPECT_EQ(replaced.empty(), expected == c.original);
        // The search stops at the first neighbours whose keys do not rise. Finding none proves
        // both the order and that no key occurs twice: polygons 0, 1 pass, while 0, 0 and 1, 0 do
        // not.
        const auto listedOnce = [](const auto &entries, auto key) {
            return std::adjacent_find(entries.begin(), entries.end(), [&](auto &a, auto &b) {
                       return key(a) >= key(b);
                   }) == entries.end();
        };
        EXPECT_TRUE(listedOnce(replaced.lists, [](auto &list) { return list.polygon; }))
            << "each polygon once, in order";
        EXPECT_TRUE(listedOnce(replaced.values, [](auto &value) {
            return std::tie(value.map, value.point, value.polygon);
        })) << "each value once, in order";
        Mesh restored = host.mesh();
        // The restoring is done through a temporary copy, so the const `replaced` stays as it was
        // taken.
        ReplacedByEdits(replaced).restoreIn(restored);
        EXPECT_EQ(restored, c.original) << "the edited mesh with what was replaced put back";
        EXPECT_TRUE(host.takeReplacedByEdits().empty()) << "a record once taken is gone";
    }
}

// After the record is taken, the next edit's record gives back the mesh as it was when taken.
TEST(HostReplaced, TakingTheRecordStartsAnother) {
    Host host(twoTrianglesAndOne());
    withEdit(host, [&](MeshEditOp &edit) {
        rewritePolygon(edit, 0, {3, 1, 2});
        setUv(edit, 0, 1, {1, 1});
        edit.done(edit.state, 0, 0);
    });
    // The record is taken and dropped. What matters is that the host starts a new one from the
    // mesh as it stands now, which `between` keeps for the comparison.
    host.takeReplacedByEdits();
    const Mesh between = host.mesh();
    withEdit(host, [&](MeshEditOp &edit) {
        rewritePolygon(edit, 0, {2, 3, 1});
        setUv(edit, 0, 1, {0, 0});
        edit.done(edit.state, 0, 0);
    });
    Mesh restored = host.mesh();
    host.takeReplacedByEdits().restoreIn(restored);
    // Both edits touch polygon 0 and the same UV value. A record that still held the first edit's
    // entries would restore the fixture's list {0, 1, 2} instead of {3, 1, 2}.
    EXPECT_EQ(restored, between);
}

// ---- Call log and counts --------------------------------------------------------------------

// The same calls, made with the log on and off.
void makeLoggedCalls(Host &host) {
    inActivation(host, [&](GlobalFunc *global, MeshEditBegin *begin) {
        global(LWMESSAGEFUNCS_GLOBAL, 0);
        MeshEditOp *edit = begin(0, 0, 2);
        ASSERT_NE(edit, nullptr);
        edit->polyInfo(edit->state, pol(1));
        const LWPntID list[] = {pnt(3), pnt(1), pnt(2)};
        edit->polPnts(edit->state, pol(0), 3, list);
        edit->pointVSet(edit->state, nullptr, LWVMAP_TXUV, "uv");
        float value[2] = {0.25f, 1};
        // The same corner is written twice, first with null and then with a value, so the log
        // shows both forms of the call. The edit ends with code 5, so none of this reaches the
        // mesh.
        edit->pntVPMap(edit->state, pnt(4), pol(2), LWVMAP_TXUV, "uv", 2, nullptr);
        edit->pntVPMap(edit->state, pnt(4), pol(2), LWVMAP_TXUV, "uv", 2, value);
        edit->done(edit->state, 5, 0);
    });
}

TEST(HostLog, LogsEveryCallReadablyAndPicksOutTheMeshChanges) {
    HostSettings settings;
    settings.logCalls = true;
    Host logged(twoTrianglesAndOne(), settings);
    makeLoggedCalls(logged);
    // The texts of the mesh-changing calls are kept apart because they are needed twice: in their
    // places in the full log and on their own in the filtered list. The number before the colon is
    // the point count, and the indices follow it.
    const std::vector<std::string> polPnts = {"polPnts(pol 0, 3: 3 1 2)"};
    const std::vector<std::string> pntVPMaps = {
        "pntVPMap(pnt 4, pol 2, TXUV, \"uv\", 2, null)",
        "pntVPMap(pnt 4, pol 2, TXUV, \"uv\", 2, (0.25, 1))",
    };
    const std::vector<std::string> expected = {
        "lookup(\"Info Messages 2\")",
        "meshEditBegin(0, 0, 2)",
        "polyInfo(pol 1)",
        polPnts[0],
        "pointVSet(null, TXUV, \"uv\")",
        pntVPMaps[0],
        pntVPMaps[1],
        "done(5, 0)",
    };
    EXPECT_EQ(logged.callLog(), expected);
    // The filter leaves out lookups, reads and the choice of a map, and keeps the order of the
    // rest. A removal counts as a change, and so do calls of an edit that was later dropped.
    EXPECT_EQ(logged.meshChangingCalls(),
              (std::vector<std::string>{polPnts[0], pntVPMaps[0], pntVPMaps[1]}));

    Host quiet(twoTrianglesAndOne());
    makeLoggedCalls(quiet);
    EXPECT_TRUE(quiet.callLog().empty());
    // Logging is off unless asked for, but the counts must not depend on it. The two hosts
    // received the same calls, so one set of numbers has to hold for both; pntVPMap counts the
    // removal and the write.
    for (const Host *host : {&logged, &quiet}) {
        const CallCounts &counts = host->callCounts();
        EXPECT_EQ(counts.polyInfo, 1u);
        EXPECT_EQ(counts.polPnts, 1u);
        EXPECT_EQ(counts.pntVPMap, 2u);
        EXPECT_EQ(counts.pointInfo, 0u);
    }
}

}  // namespace
}  // namespace standin
