// The LWO reader and writer, of LWO2 and LWO3: what a layer becomes, that writing keeps what it did
// not change, that an edit by the module survives the trip through the file, and that a bad file is
// an error that names its place.
#include "tool/forms/lwo.h"
#include "tool/errors.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace tolvanex {
namespace {

using namespace tool_support;

const UvMap *mapNamed(const Mesh &mesh, const std::string &name) {
    for (const UvMap &map : mesh.uvMaps) {
        if (map.name == name) return &map;
    }
    return nullptr;
}

// The bytes of chunk k of a file read before, header and pad byte included.
Bytes chunkBytes(const LwoObject &object, std::size_t k) {
    const IffChunk &chunk = object.chunks[k];
    const std::size_t length = 8 + chunk.size + (chunk.size & 1);
    return Bytes(object.bytes.begin() + std::ptrdiff_t(chunk.offset),
                 object.bytes.begin() + std::ptrdiff_t(chunk.offset + length));
}

std::string readError(const Bytes &bytes, std::optional<std::string> layer = std::nullopt) {
    try {
        readLwo(bytes, layer);
    } catch (const FormatError &error) {
        return error.what();
    } catch (const NotFound &error) {
        return std::string("not found: ") + error.what();
    }
    return "(read without error)";
}

TEST(LwoRead, TurnsTheLayerIntoTheHostsMesh) {
    const LwoObject object = readLwo(squareOfTwoTriangles());
    const Mesh &mesh = object.mesh;
    EXPECT_EQ(object.layer, (LwoLayer{1, "layer"}));
    EXPECT_EQ(object.layers, (std::vector<LwoLayer>{{1, "layer"}, {2, "layer"}}));
    EXPECT_EQ(mesh.layer, 2) << "the host numbers layers from 1";
    ASSERT_EQ(mesh.points.size(), 4u);
    EXPECT_EQ(mesh.points[2].position, (std::array<double, 3>{1, 1, 0}));
    ASSERT_EQ(mesh.polygons.size(), 2u);
    EXPECT_EQ(mesh.polygons[0].points, (std::vector<PointIndex>{0, 1, 2}));
    EXPECT_EQ(mesh.polygons[1].points, (std::vector<PointIndex>{0, 2, 3}));
    EXPECT_EQ(idText(mesh.polygons[0].type), "FACE");
    EXPECT_EQ(mesh.polygons[1].surface, "Skin");
    EXPECT_EQ(mesh.polygons[0].part, "Arm");
    EXPECT_EQ(mesh.polygons[1].group, "Leg");
    ASSERT_EQ(mesh.uvMaps.size(), 1u);
    EXPECT_EQ(mesh.uvMaps[0].name, "UV");
    EXPECT_EQ(mesh.uvMaps[0].perPoint.size(), 4u);
    EXPECT_EQ(mesh.uvMaps[0].perPoint.at(2), (UvValue{1, 1}));
    const standin::FlatMap<standin::PointInPolygon, UvValue> seam{{{0, 1}, {0.5f, 0.25f}}};
    EXPECT_EQ(mesh.uvMaps[0].perPolygon, seam);
}

// What the host's records give for a subpatch object: each polygon's own type and its layer.
TEST(LwoRead, TheHostsRecordsCarryTheFilesPolygonTypesAndLayer) {
    const LwoObject object = readLwo(fileBytes(examplePath("Subdivision.lwo")));
    struct Seen {
        std::set<LWID> types;
        std::set<int> layers;
    } seen;
    standin::Host host(object.mesh);
    host.runInActivation([&](GlobalFunc *, MeshEditBegin *begin) {
        MeshEditOp *edit = begin(0, 0, OPSEL_DIRECT);
        EXPECT_EQ(edit->layerNum, modelerLayerNumber(object.layer));
        edit->polyScan(
            edit->state,
            [](void *data, const EDPolygonInfo *record) -> EDError {
                static_cast<Seen *>(data)->types.insert(record->type);
                static_cast<Seen *>(data)->layers.insert(record->layer);
                return EDERR_NONE;
            },
            &seen, OPLYR_PRIMARY);
        edit->done(edit->state, EDERR_NONE, 0);
        return 0;
    });
    EXPECT_EQ(seen.types, std::set<LWID>{LWPOLTYPE_PTCH});
    EXPECT_EQ(seen.layers, std::set<int>{modelerLayerNumber(object.layer)});
    EXPECT_TRUE(host.faults().empty());
}

TEST(LwoRead, PicksALayerByItsNumber) {
    const Bytes hierarchy = fileBytes(examplePath("hierarchy.lwo"));
    // Each with the LAYR number of its parent, where its LAYR chunk names one.
    EXPECT_EQ(readLwo(hierarchy).layers, (std::vector<LwoLayer>{{3, "ChildOfRoot0", 4},
                                                                {4, "RootOfHierarchy"},
                                                                {2, "GrandChildOfRoot0", 3},
                                                                {1, "ChildOfRoot1", 4}}));
    EXPECT_EQ(readLwo(hierarchy).layer.number, 3);  // the first in the file
    // As Modeler shows them: numbered from 1, or by name.
    EXPECT_EQ(readLwo(hierarchy, "5").layer.number, 4);
    EXPECT_EQ(readLwo(hierarchy, "5").mesh.polygons.size(), 288u);
    EXPECT_EQ(readLwo(hierarchy, "RootOfHierarchy").mesh, readLwo(hierarchy, "5").mesh);
    EXPECT_EQ(readLwo(hierarchy, "2").mesh.polygons.size(), 6u);
    EXPECT_EQ(readLwo(hierarchy, "2").mesh.layer, 2);
    // A missing layer lists the layers by number, as Modeler does.
    EXPECT_EQ(readError(hierarchy, "9"),
              "not found: no layer has that number or name; the layers are 2 \"ChildOfRoot1\", "
              "3 \"GrandChildOfRoot0\", 4 \"ChildOfRoot0\", 5 \"RootOfHierarchy\"");
    EXPECT_EQ(idText(readLwo(fileBytes(examplePath("Subdivision.lwo"))).mesh.polygons[0].type),
              "PTCH");

    const LwoObject second = readLwo(squareOfTwoTriangles(), "3");
    EXPECT_EQ(second.layer.number, 2);
    EXPECT_EQ(second.mesh.points.size(), 3u);
    EXPECT_EQ(second.mesh.polygons.size(), 1u);
    EXPECT_TRUE(second.mesh.uvMaps.empty());
    // A number is a layer's number first; a name of digits is found when no layer has that
    // number.
    const auto named = [](std::uint32_t number, const char *name) {
        return ChunkData().u2(number).u2(0).f4(0).f4(0).f4(0).s0(name);
    };
    const Bytes digitNames = FormBuilder()
                                 .chunk("LAYR", named(0, "2"))
                                 .chunk("PNTS", pointsChunk({{0, 0, 0}}))
                                 .chunk("LAYR", named(1, "7"))
                                 .chunk("PNTS", pointsChunk({{1, 0, 0}, {0, 1, 0}}))
                                 .form();
    EXPECT_EQ(readLwo(digitNames, "2").layer, (LwoLayer{1, "7"}));
    EXPECT_EQ(readLwo(digitNames, "7").layer, (LwoLayer{1, "7"}));
    EXPECT_EQ(readLwo(digitNames, "1").layer, (LwoLayer{0, "2"}));

    for (const char *missing : {"1", "0", "4", "Layer", "", "99999999999"}) {
        EXPECT_EQ(readError(squareOfTwoTriangles(), missing),
                  "not found: no layer has that number or name; the layers are 2 \"layer\", "
                  "3 \"layer\"");
    }
}

TEST(LwoRead, ReadsEveryTxuvMapOfTheExamples) {
    const LwoObject earth = readLwo(fileBytes(examplePath("earth_uv_cylindrical_y.lwo")));
    EXPECT_EQ(earth.mesh.polygons.size(), 288u);
    const UvMap *earthMap = mapNamed(earth.mesh, "TextureUVMap");
    ASSERT_NE(earthMap, nullptr);
    EXPECT_EQ(earthMap->perPoint.size(), earth.mesh.points.size());
    EXPECT_FALSE(earthMap->perPolygon.empty());  // the seam of the cylindrical map

    const LwoObject box = readLwo(fileBytes(examplePath("box_2uv_1unused.lwo")));
    EXPECT_EQ(box.mesh.polygons.size(), 6u);
    ASSERT_EQ(box.mesh.uvMaps.size(), 2u);
    EXPECT_EQ(box.mesh.uvMaps[0].name, "testUV0");
    EXPECT_EQ(box.mesh.uvMaps[1].name, "testUV1");
    EXPECT_EQ(box.mesh.polygons[0].surface, "Default");
}

// Many points, so that indices take the four-byte form, and polygon flag bits.
Bytes manyPointsWithFlags() {
    std::vector<std::array<float, 3>> points(0xFF10, {5, 5, 5});
    const std::uint32_t base = 0xFF00;
    points[base + 0] = {0, 0, 0};
    points[base + 1] = {1, 0, 0};
    points[base + 2] = {1, 1, 0};
    points[base + 3] = {0, 1, 0};
    ChunkData polygons;
    polygons.id("FACE");
    polygons.u2((0x3u << 10) | 3).vx(base + 0).vx(base + 1).vx(base + 2);
    polygons.u2(3).vx(base + 0, true).vx(base + 2).vx(base + 3);
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0)).chunk("PNTS", pointsChunk(points)).chunk("POLS", polygons);
    return form.form();
}

// Triangles 0 (0 1 2) and 1 (0 2 3) sharing the diagonal 0-2, and an unselected triangle 2
// (1 4 2), with vertex maps of several types: a UV map, a colour map and a colour map without
// alpha holding a value for every corner of the pair; two weight maps holding values only at the
// two corners that the forward spin moves away (point 0 leaves triangle 0, point 2 triangle 1;
// spun backward, point 2 leaves triangle 0 and point 0 triangle 1), the first with per-point
// weights too, the second without; a subpatch-weight map holding one of triangle 2's corners
// only; per-point colours and a selection set.
Bytes squareWithMapsOfEveryType() {
    ChunkData colours;
    colours.id("RGBA").u2(4).s0("paint");
    for (std::uint32_t point = 0; point < 5; ++point) {
        colours.vx(point).f4(0.5f).f4(0.5f).f4(0.5f).f4(1.0f);
    }
    ChunkData selection;
    selection.id("PICK").u2(0).s0("chosen").vx(1).vx(3);
    const std::vector<std::vector<std::uint32_t>> corners = {{0, 1, 2}, {0, 2, 3}};
    auto perCorner = [&](const char(&type)[5], int dimension, const char *name, float base) {
        ChunkData data;
        data.id(type).u2(std::uint32_t(dimension)).s0(name);
        for (std::uint32_t polygon = 0; polygon < 2; ++polygon) {
            for (std::uint32_t point : corners[polygon]) {
                data.vx(point).vx(polygon);
                for (int d = 0; d < dimension; ++d)
                    data.f4(base + float(10 * point + polygon) + 0.125f * float(d));
            }
        }
        return data;
    };
    auto leavingCorners = [](const char *name) {
        ChunkData data;
        data.bytes.reserve(64);
        data.id("WGHT").u2(1).s0(name);
        data.vx(0).vx(0).f4(0.25f).vx(2).vx(1).f4(1.0f);
        return data;
    };
    FormBuilder form;
    form.chunk("TAGS", ChunkData().s0("Default"))
        .chunk("LAYR", layerChunk(0))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}))
        .chunk("VMAP", colours)
        .chunk("VMAP", selection)
        .chunk("VMAP", ChunkData().id("WGHT").u2(1).s0("weight").vx(4).f4(0.5f))
        .chunk("POLS", facesChunk({{0, 1, 2}, {0, 2, 3}, {1, 4, 2}}))
        .chunk("VMAD", perCorner("TXUV", 2, "UV", 0))
        .chunk("VMAD", perCorner("RGBA", 4, "paint", 100))
        .chunk("VMAD", perCorner("RGB ", 3, "dirt", 200))
        .chunk("VMAD", leavingCorners("weight"))
        .chunk("VMAD", leavingCorners("seam weight"))
        .chunk("VMAD", ChunkData().id("MNVW").u2(1).s0("subpatch").vx(4).vx(2).f4(0.5f));
    return form.form();
}

struct FileCase {
    std::string name;
    Bytes bytes;
    std::optional<std::string> layer;
};

// The data of a VMAD chunk of map `name` with a value at every corner of `polygons` (counted
// from the first polygon of their POLS chunk), of the dimension of `valueAt`'s values.
ChunkData valuesAtEveryCorner(const char (&type)[5], const char *name,
                              const std::vector<std::vector<std::uint32_t>> &polygons,
                              MapValue (*valueAt)(std::uint32_t point, std::uint32_t polygon)) {
    ChunkData data;
    data.id(type).u2(std::uint32_t(valueAt(0, 0).size())).s0(name);
    for (std::uint32_t polygon = 0; polygon < polygons.size(); ++polygon) {
        for (std::uint32_t point : polygons[polygon]) {
            data.vx(point).vx(polygon);
            for (float component : valueAt(point, polygon)) data.f4(component);
        }
    }
    return data;
}

const std::vector<std::vector<std::uint32_t>> SQUARE_CORNERS = {{0, 1, 2}, {0, 2, 3}};

// Triangles 0 (0 1 2) and 1 (0 2 3) sharing the diagonal 0-2, and `vmad` after them.
Bytes squareWithVmad(const ChunkData &vmad) {
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("POLS", facesChunk(SQUARE_CORNERS))
        .chunk("VMAD", vmad);
    return form.form();
}

// The square with a normal of its own at every corner.
Bytes squareWithNormalsPerCorner() {
    return squareWithVmad(valuesAtEveryCorner(
        "NORM", "normals", SQUARE_CORNERS, [](std::uint32_t point, std::uint32_t p) {
            return MapValue{0.25f * float(point), float(p), -1};
        }));
}

// The LWO2 objects, examples and fixtures, that the module spins.
std::vector<FileCase> lwo2FilesThatSpin() {
    return {
        {"earth", fileBytes(examplePath("earth_uv_cylindrical_y.lwo")), {}},
        {"box", fileBytes(examplePath("box_2uv_1unused.lwo")), {}},
        {"subdivision patches", fileBytes(examplePath("Subdivision.lwo")), {}},
        {"hierarchy, layer 5", fileBytes(examplePath("hierarchy.lwo")), "5"},
        {"hierarchy, layer 3", fileBytes(examplePath("hierarchy.lwo")), "3"},
        {"square", squareOfTwoTriangles(), {}},
        {"square with maps of every type", squareWithMapsOfEveryType(), {}},
        {"square with normals per corner", squareWithNormalsPerCorner(), {}},
        {"many points with flags", manyPointsWithFlags(), {}},
    };
}

// The LWO3 objects that Modeler saved, every layer of each.
std::vector<FileCase> lwo3Samples() {
    const Bytes layers = fileBytes(testDataPath("lwo3/box3-uv-layers.lwo"));
    return {
        {"LWO3 box", fileBytes(testDataPath("lwo3/box0.lwo")), {}},
        {"LWO3 box with UVs", fileBytes(testDataPath("lwo3/box1-uv.lwo")), {}},
        {"LWO3 layers, layer 1", layers, "1"},
        {"LWO3 layers, layer 2", layers, "2"},
        {"LWO3 layers, layer 10", layers, "10"},
    };
}

// Both forms: the LWO2 objects, the LWO3 samples, and the LWO2 objects re-framed as LWO3.
std::vector<FileCase> filesThatSpin() {
    const std::vector<FileCase> lwo2 = lwo2FilesThatSpin();
    std::vector<FileCase> files = lwo2;
    for (FileCase &c : lwo3Samples()) files.push_back(std::move(c));
    for (const FileCase &c : lwo2) {
        files.push_back({c.name + ", as LWO3", asLwo3WithItsOwnChunks(c.bytes), c.layer});
    }
    return files;
}

TEST(LwoWrite, UnchangedMeshGivesTheFileThatWasRead) {
    for (const FileCase &c : filesThatSpin()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const LwoObject object = readLwo(c.bytes, c.layer);
        EXPECT_TRUE(writeLwo(object, object.mesh) == c.bytes);
    }
}

TEST(LwoWrite, ModuleEditSurvivesTheFileAndOnlyTheLayersPolygonsAndUvsAreRewritten) {
    for (const FileCase &c : filesThatSpin()) {
        for (const auto &[forward, symmetry] : {std::pair{true, false}, std::pair{false, false},
                                                std::pair{true, true}, std::pair{false, true}}) {
            SCOPED_TRACE(c.name + (forward ? " +" : " -") + (symmetry ? " symmetry" : ""));
            const LwoObject object = readLwo(c.bytes, c.layer);
            const ModuleRun run = runModule(object.mesh, forward, symmetry);
            ASSERT_FALSE(run.mesh.polygons.empty());
            if (!symmetry) {
                ASSERT_NE(run.mesh.polygons, object.mesh.polygons) << "nothing was spun";
            }

            EXPECT_EQ(object.mesh.polygons.capacity(), object.mesh.polygons.size())
                << "the polygons are counted before they are read";
            const Bytes bytes = writeLwo(object, run.mesh);
            const LwoObject written = readLwo(bytes, c.layer);
            EXPECT_EQ(written.form, object.form);
            EXPECT_EQ(written.mesh,
                      unselected(withoutValuesOfPointsThatLeft(object.mesh, run.mesh)));
            std::set<std::size_t> rewritable;
            for (const auto &chunk : object.polygonChunks) rewritable.insert(chunk.chunk);
            for (const auto &chunk : object.mapChunks) rewritable.insert(chunk.chunk);
            // The chunks in their order; a VMAD chunk left without entries is left out.
            auto mapOfChunk = [](const LwoObject &file, std::size_t k) {
                for (const LwoMapChunk &chunk : file.mapChunks) {
                    if (chunk.chunk == k) return std::optional(std::pair{chunk.type, chunk.map});
                }
                return std::optional<std::pair<std::uint32_t, std::size_t>>();
            };
            std::size_t w = 0;
            for (std::size_t k = 0; k < object.chunks.size(); ++k) {
                const auto map = mapOfChunk(object, k);
                if (map && (w == written.chunks.size() || mapOfChunk(written, w) != map)) continue;
                ASSERT_LT(w, written.chunks.size());
                EXPECT_EQ(idText(written.chunks[w].id), idText(object.chunks[k].id)) << k;
                if (!rewritable.count(k)) {
                    EXPECT_TRUE(chunkBytes(written, w) == chunkBytes(object, k))
                        << idText(object.chunks[k].id) << " " << k;
                }
                ++w;
            }
            EXPECT_EQ(w, written.chunks.size());
        }
    }
    // The flag bits of the polygons' count words stay.
    const LwoObject flagged = readLwo(manyPointsWithFlags());
    const LwoObject written = readLwo(writeLwo(flagged, runModule(flagged.mesh).mesh));
    EXPECT_EQ(written.polygonChunks[0].flags, (std::vector<std::uint16_t>{3, 0}));
}

// Triangles 0 (0 1 2) and 1 (0 2 3) of the square in two POLS chunks, the second of patches, and
// `vmad` between them; the chunks that follow are the caller's.
FormBuilder twoPolygonChunksWithVmadBetween(const ChunkData &vmad) {
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("POLS", facesChunk({{0, 1, 2}}))
        .chunk("VMAD", vmad)
        .chunk("POLS", facesChunk({{0, 2, 3}}, "PTCH"));
    return form;
}

// Two triangles in two POLS chunks, the UV map's only VMAD after the first: a value carried into
// the second polygon has no VMAD to go to.
Bytes trianglesInTwoPolygonChunks() {
    ChunkData uvs;
    uvs.id("TXUV").u2(2).s0("UV");
    uvs.vx(0).vx(0).f4(0.1f).f4(0.2f);
    uvs.vx(1).vx(0).f4(0.3f).f4(0.4f);
    uvs.vx(2).vx(0).f4(0.5f).f4(0.6f);
    FormBuilder form = twoPolygonChunksWithVmadBetween(uvs);
    form.chunk("PTAG", ChunkData().id("SURF").vx(0).u2(0)).chunk("TAGS", ChunkData().s0("Default"));
    return form.form();
}

// The square with a UV at every corner, that of point 1 in triangle 0 listed again after the
// others, as 0.75 0.75. The forward spin rewrites both triangles and keeps point 1 in triangle 0.
Bytes squareWithACornerListedTwice() {
    ChunkData uvs = valuesAtEveryCorner("TXUV", "UV", SQUARE_CORNERS,
                                        [](std::uint32_t point, std::uint32_t polygon) {
                                            return MapValue{float(point), float(polygon)};
                                        });
    return squareWithVmad(uvs.vx(1).vx(0).f4(0.75f).f4(0.75f));
}

// The last listing of a value is the mesh's and takes the edit; an earlier one stays as it was,
// also in a chunk that is written anew.
TEST(LwoWrite, AnEarlierListingOfAValueKeepsItsBytesInARewrittenChunk) {
    const LwoObject object = readLwo(squareWithACornerListedTwice());
    ASSERT_EQ(object.mesh.uvMaps[0].perPolygon.at({1, 0}), (UvValue{0.75f, 0.75f}));
    const ModuleRun run = runModule(object.mesh);
    ASSERT_NE(run.mesh.polygons, object.mesh.polygons) << "nothing was spun";
    const LwoObject written = readLwo(writeLwo(object, run.mesh));
    EXPECT_EQ(written.mesh, unselected(withoutValuesOfPointsThatLeft(object.mesh, run.mesh)));
    ASSERT_EQ(written.mapChunks.size(), 1u);
    const auto &entries = written.mapChunks[0].entries;
    const auto first = std::find_if(entries.begin(), entries.end(), [](const auto &entry) {
        return entry.point == 1 && entry.polygon == 0;
    });
    ASSERT_NE(first, entries.end());
    const Bytes earlierValue(written.bytes.begin() + std::ptrdiff_t(first->valueAt),
                             written.bytes.begin() + std::ptrdiff_t(first->valueAt + 8));
    EXPECT_TRUE(earlierValue == ChunkData().f4(1).f4(0).bytes);
}

// A per-polygon value that changes in place, its polygon and the entries of its chunk kept, is
// written in its entry; values compare by their bits, so that -0 in place of 0 is a change too.
TEST(LwoWrite, AValueChangedInPlaceIsWritten) {
    const struct {
        const char *name;
        Bytes bytes;
        std::size_t map;  // in Mesh::otherMaps, or a UV map
        bool uv;
        PointInPolygon key;
        std::size_t component;
        float value;
    } cases[] = {
        {"UV", squareOfTwoTriangles(), 0, true, {0, 1}, 1, 0.75f},
        {"RGBA", squareWithMapsOfEveryType(), 0, false, {3, 1}, 3, 0.5f},
        {"normal, 0 to -0", squareWithNormalsPerCorner(), 0, false, {0, 0}, 0, -0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const LwoObject object = readLwo(c.bytes);
        Mesh edited = object.mesh;
        if (c.uv) {
            edited.uvMaps[c.map].perPolygon.at(c.key)[c.component] = c.value;
        } else {
            edited.otherMaps[c.map].perPolygon.at(c.key)[c.component] = c.value;
        }
        ASSERT_NE(meshBits(edited), meshBits(object.mesh));
        EXPECT_EQ(meshBits(readLwo(writeLwo(object, edited)).mesh), meshBits(edited));
    }
}

TEST(LwoWrite, ValueWithoutAVmadOfItsPolygonsChunkGetsANewOne) {
    const LwoObject object = readLwo(trianglesInTwoPolygonChunks());
    const ModuleRun run = runModule(object.mesh);
    // The point that entered polygon 1 brought its value from polygon 0.
    ASSERT_EQ(run.polPntsCalls, (std::vector<std::uint32_t>{1, 1}));
    const auto &carried = run.mesh.uvMaps[0].perPolygon;
    ASSERT_TRUE(std::any_of(carried.begin(), carried.end(),
                            [](const auto &entry) { return entry.first.second == 1; }));

    const LwoObject written = readLwo(writeLwo(object, run.mesh));
    EXPECT_EQ(written.mesh, unselected(withoutValuesOfPointsThatLeft(object.mesh, run.mesh)));
    ASSERT_EQ(written.chunks.size(), object.chunks.size() + 1);
    // After the second POLS chunk and its PTAG, before TAGS.
    EXPECT_EQ(idText(written.chunks[5].id), "PTAG");
    EXPECT_EQ(idText(written.chunks[6].id), "VMAD");
    EXPECT_EQ(idText(written.chunks[7].id), "TAGS");
}

// A strip of `cells` squares of two triangles each, with a UV value per point and one of each
// triangle's first point in the triangle itself: chunks far larger than the pieces the writer
// makes them in.
Bytes longStripWithValuesInEveryPolygon(std::uint32_t cells) {
    std::vector<std::array<float, 3>> points;
    std::vector<std::vector<std::uint32_t>> triangles;
    ChunkData perPoint, perPolygon;
    perPoint.id("TXUV").u2(2).s0("UV");
    perPolygon.id("TXUV").u2(2).s0("UV");
    for (std::uint32_t k = 0; k <= cells; ++k) {
        for (std::uint32_t y : {0u, 1u}) {
            points.push_back({float(k), float(y), 0});
            perPoint.vx(2 * k + y).f4(float(k)).f4(float(y));
        }
        if (k == cells) break;
        triangles.push_back({2 * k, 2 * k + 2, 2 * k + 3});
        triangles.push_back({2 * k, 2 * k + 3, 2 * k + 1});
    }
    for (std::uint32_t p = 0; p < triangles.size(); ++p) {
        perPolygon.vx(triangles[p][0]).vx(p).f4(0.5f).f4(float(p));
    }
    return FormBuilder()
        .chunk("LAYR", layerChunk(0))
        .chunk("PNTS", pointsChunk(points))
        .chunk("POLS", facesChunk(triangles))
        .chunk("VMAP", perPoint)
        .chunk("VMAD", perPolygon)
        .form();
}

TEST(LwoWrite, ALargeLayerWrittenThroughSmallBlocksIsTheSpunLayer) {
    const LwoObject object = readLwo(longStripWithValuesInEveryPolygon(20000));
    const ModuleRun run = runModule(object.mesh);
    ASSERT_NE(run.mesh.polygons, object.mesh.polygons) << "nothing was spun";
    const Bytes kept = writeLwo(object, run.mesh);
    EXPECT_EQ(readLwo(kept).mesh, unselected(withoutValuesOfPointsThatLeft(object.mesh, run.mesh)));

    std::string streamed;
    OutputStream out([&](std::string_view block) { streamed.append(block); }, 4093);
    writeLwo(object, run.mesh, out);
    out.finish();
    EXPECT_TRUE(Bytes(streamed.begin(), streamed.end()) == kept);
}

TEST(LwoRead, ReadsVertexMapsOfEveryTypeWithTheirDimensions) {
    const Mesh mesh = readLwo(squareWithMapsOfEveryType()).mesh;
    ASSERT_EQ(mesh.uvMaps.size(), 1u);
    const struct {
        const char *type, *name;
        int dimension;
        std::size_t perPoint, perPolygon;
    } expected[] = {{"RGBA", "paint", 4, 5, 6},       {"PICK", "chosen", 0, 2, 0},
                    {"WGHT", "weight", 1, 1, 2},      {"RGB ", "dirt", 3, 0, 6},
                    {"WGHT", "seam weight", 1, 0, 2}, {"MNVW", "subpatch", 1, 0, 1}};
    ASSERT_EQ(mesh.otherMaps.size(), std::size(expected));
    for (std::size_t m = 0; m < std::size(expected); ++m) {
        const VertexMap &map = mesh.otherMaps[m];
        EXPECT_EQ(idText(map.type), expected[m].type);
        EXPECT_EQ(map.name, expected[m].name);
        EXPECT_EQ(map.dimension, expected[m].dimension);
        EXPECT_EQ(map.perPoint.size(), expected[m].perPoint) << map.name;
        EXPECT_EQ(map.perPolygon.size(), expected[m].perPolygon) << map.name;
    }
    EXPECT_EQ(mesh.otherMaps[0].perPolygon.at({3, 1}),
              (MapValue{131, 131.125f, 131.25f, 131.375f}));
    EXPECT_EQ(mesh.otherMaps[1].perPoint.at(3), MapValue{});

    // The chunks of one map agree on its dimension; a map has a type.
    Bytes mismatch = squareWithMapsOfEveryType();
    const LwoObject object = readLwo(mismatch);
    const std::size_t rgbaVmad = object.mapChunks[1].chunk;
    const std::size_t dimensionAt = object.chunks[rgbaVmad].offset + 12;
    mismatch[dimensionAt + 1] = 3;
    EXPECT_EQ(readError(mismatch),
              "byte " + std::to_string(dimensionAt) + " (VMAD chunk at byte " +
                  std::to_string(object.chunks[rgbaVmad].offset) +
                  "): RGBA map \"paint\" of dimension 3, but of dimension 4 in "
                  "an earlier chunk");
    Bytes untyped = squareWithMapsOfEveryType();
    std::fill_n(untyped.begin() + std::ptrdiff_t(dimensionAt - 4), 4, 0);
    EXPECT_EQ(readError(untyped),
              "byte " + std::to_string(dimensionAt - 4) + " (VMAD chunk at byte " +
                  std::to_string(object.chunks[rgbaVmad].offset) + "): a vertex map of type 0");
}

TEST(LwoWrite, PerPolygonValuesOfEveryTypeFollowTheSpinAndOnlyWhereTheyApply) {
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "+" : "-");
        const LwoObject object = readLwo(squareWithMapsOfEveryType());
        Mesh selected = object.mesh;
        for (PolygonIndex p = 0; p < 3; ++p) selected.polygons[p].selected = p < 2;
        const ModuleRun run = runModuleOnSelection(selected, forward);
        ASSERT_EQ(run.polPntsCalls, (std::vector<std::uint32_t>{1, 1, 0}));

        const Bytes bytes = writeLwo(object, run.mesh);
        const LwoObject written = readLwo(bytes);
        // Every value the module carried is in the file, and none of a point its polygon gave up.
        EXPECT_EQ(written.mesh, unselected(withoutValuesOfPointsThatLeft(object.mesh, run.mesh)));
        for (const LwoMapChunk &chunk : written.mapChunks) {
            for (const auto &entry : chunk.entries) {
                const auto &points = written.mesh.polygons[entry.polygon].points;
                EXPECT_NE(std::find(points.begin(), points.end(), entry.point), points.end())
                    << idText(chunk.type) << ": point " << entry.point << " in polygon "
                    << entry.polygon;
            }
        }
        // The colour maps carried the moved corners' own values: every corner of the pair keeps
        // a value of its own in each.
        for (std::size_t m : {0u, 3u}) {
            EXPECT_EQ(written.mesh.otherMaps[m].perPolygon.size(), 6u)
                << written.mesh.otherMaps[m].name;
        }
        // Spun forward, the weight maps held only values of corners that moved away: the VMAD
        // chunk of the first goes (its VMAP keeps the map), that of the second stays without
        // entries, as the map's only chunk. Spun backward, the command did not change the
        // weights: their chunks are copied as they were, as are the subpatch weights of the
        // unspun triangle.
        const std::size_t weights = object.mapChunks[3].chunk;
        ASSERT_EQ(idText(object.chunks[weights].id), "VMAD");
        ASSERT_EQ(written.chunks.size(), object.chunks.size() - (forward ? 1 : 0));
        EXPECT_EQ(written.mesh.otherMaps[2].perPolygon.empty(), forward);
        EXPECT_EQ(written.mesh.otherMaps[4].perPolygon.empty(), forward);
        EXPECT_EQ(written.mesh.otherMaps[4].name, "seam weight");
        for (std::size_t k : {weights, weights + 1}) {
            if (!forward) {
                EXPECT_TRUE(chunkBytes(written, k) == chunkBytes(object, k)) << k;
            }
        }
        EXPECT_TRUE(chunkBytes(written, written.chunks.size() - 1) ==
                    chunkBytes(object, object.chunks.size() - 1));
    }
}

TEST(LwoWrite, RefusesEditsItCannotStore) {
    const LwoObject square = readLwo(squareOfTwoTriangles());
    const LwoObject everyType = readLwo(squareWithMapsOfEveryType());
    const struct {
        const char *name;
        const LwoObject &object;
        void (*edit)(Mesh &);
        const char *errorPart;
    } cases[] = {
        {"moved point", square, [](Mesh &m) { m.points.edit()[0].position[0] = 9; },
         "points differ"},
        {"new polygon", square, [](Mesh &m) { m.polygons.push_back(m.polygons[0]); }, "3 polygons"},
        {"per-point value", square,
         [](Mesh &m) {
             m.uvMaps[0].perPoint[0] = {7, 7};
         },
         "per-point"},
        {"1024 points", square, [](Mesh &m) { m.polygons[0].points.resize(1024, 0); },
         "at most 1023"},
        {"no such point", square, [](Mesh &m) { m.polygons[0].points[0] = 99; }, "does not exist"},
        {"colour of three components", everyType,
         [](Mesh &m) {
             m.otherMaps[0].perPolygon.at({0, 0}).pop_back();
         },
         "map \"paint\" has a value without 4 components"},
        {"weight of a polygon that does not exist", everyType,
         [](Mesh &m) {
             m.otherMaps[2].perPolygon[{0, 7}] = {1};
         },
         "does not exist"},
        {"colour map of another dimension", everyType,
         [](Mesh &m) { m.otherMaps[0].dimension = 3; }, "changed its type, name, dimension"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Mesh edited = c.object.mesh;
        c.edit(edited);
        try {
            writeLwo(c.object, edited);
            ADD_FAILURE() << "written";
        } catch (const FormatError &error) {
            EXPECT_NE(std::string(error.what()).find(c.errorPart), std::string::npos)
                << error.what();
        }
    }
    // Beside the 1024 points refused, the 1023 that a polygon may hold are written.
    Mesh edited = square.mesh;
    edited.polygons[0].points.resize(1023, 1);
    EXPECT_EQ(readLwo(writeLwo(square, edited)).mesh.polygons[0].points.size(), 1023u);
}

// The square with one change: the bytes at `offset` replaced.
Bytes patched(Bytes bytes, std::size_t offset, const Bytes &patch) {
    std::copy(patch.begin(), patch.end(), bytes.begin() + std::ptrdiff_t(offset));
    return bytes;
}

Bytes squarePatched(std::size_t offset, const Bytes &patch) {
    return patched(squareOfTwoTriangles(), offset, patch);
}

TEST(LwoRead, MalformedFileIsAnErrorThatNamesThePlace) {
    // Offsets in the square: TAGS at 12 (data 20), DESC at 34, LAYR at 46, PNTS at 76, VMAP at
    // 132 (data 140), POLS at 190 (data 198), PTAG SURF at 218 (data 226), PTAG PART at 238,
    // VMAD at 258 (data 266); the file has 382 bytes.
    const Bytes square = squareOfTwoTriangles();
    ASSERT_EQ(square.size(), 382u);
    ASSERT_EQ(readLwo(square).chunks[5].offset, 190u);
    Bytes lwob = square;
    lwob[11] = 'B';
    lwob[10] = 'O';
    Bytes pastEnd = square;
    pastEnd.push_back(0);
    const struct {
        const char *name;
        Bytes bytes;
        const char *error;
    } cases[] = {
        {"empty", {}, "empty file; an LWO object starts with \"FORM\""},
        {"LWOB", lwob,
         "byte 8: an LWOB object, the older form of Modeler 5 and earlier, which the tool does "
         "not read; Modeler opens it and saves it in a newer form (LWO2 or LWO3)"},
        {"LWLO", squarePatched(8, {'L', 'W', 'L', 'O'}),
         "byte 8: an LWLO object, the older form of Modeler 5 and earlier, which the tool does "
         "not read; Modeler opens it and saves it in a newer form (LWO2 or LWO3)"},
        {"neither LWO2 nor LWO3", squarePatched(8, {'I', 'L', 'B', 'M'}),
         "byte 8: a FORM of type ILBM, not LWO2 or LWO3"},
        {"not IFF", squarePatched(0, {'R', 'I', 'F', 'F'}),
         "byte 0: not an LWO object: it starts with RIFF, not FORM"},
        {"truncated", Bytes(square.begin(), square.end() - 10),
         "byte 4: the FORM claims 382 bytes, but the file has 372 (truncated file?)"},
        {"bytes after the FORM", pastEnd, "byte 382: 1 bytes after the end of the FORM"},
        {"chunk too long", squarePatched(38, {0, 0, 2, 0}),
         "byte 34: DESC chunk claims 512 bytes, but only 340 are left in the file (truncated "
         "file?)"},
        {"no chunk identifier", squarePatched(34, {0, 1, 2, 3}),
         "byte 34: no chunk identifier here (0x00010203); corrupt file?"},
        {"corner names no point", squarePatched(206, {0, 9}),
         "byte 206 (POLS chunk at byte 190): a polygon corner names point 9, but the layer has 4 "
         "points"},
        {"polygon runs past its chunk", squarePatched(210, {0, 4}),
         "byte 218 (POLS chunk at byte 190): the chunk ends inside a polygon corner"},
        {"tag index", squarePatched(236, {0, 5}),
         "byte 236 (PTAG chunk at byte 218): tag index 5, but the TAGS chunks hold 3 tags"},
        {"two tag indices, the first told", patched(squarePatched(236, {0, 5}), 232, {0, 4}),
         "byte 232 (PTAG chunk at byte 218): tag index 4, but the TAGS chunks hold 3 tags"},
        // Tags are told once the layer is read, so that a problem later in the file comes first.
        {"tag index, then a UV value of no polygon",
         patched(squarePatched(236, {0, 5}), 278, {0, 7}),
         "byte 278 (VMAD chunk at byte 258): a map entry names polygon 7, but the POLS chunk "
         "before it holds 2 polygons"},
        {"tag names no polygon", squarePatched(234, {0, 2}),
         "byte 234 (PTAG chunk at byte 218): a polygon tag names polygon 2, but the POLS chunk "
         "before it holds 2 polygons"},
        {"UV value of no polygon", squarePatched(278, {0, 7}),
         "byte 278 (VMAD chunk at byte 258): a map entry names polygon 7, but the POLS chunk "
         "before it holds 2 polygons"},
        {"UV map of three dimensions", squarePatched(144, {0, 3}),
         "byte 144 (VMAP chunk at byte 132): UV map \"UV\" of dimension 3 (2 expected)"},
        {"points not in threes", squarePatched(80, {0, 0, 0, 47}),
         "byte 76 (PNTS chunk at byte 76): its size 47 is no multiple of 12 (three F4 per "
         "point)"},
        {"tag without NUL", squarePatched(26, Bytes(8, 'x')),
         "byte 26 (TAGS chunk at byte 12): a tag has no terminating NUL in the chunk"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(c.bytes), c.error);
    }
}

// A read either succeeds, and then writing the unchanged mesh gives the same bytes, or fails
// with a FormatError; anything else (a crash, another exception) fails the test.
void expectReadOrFormatError(const Bytes &bytes, const std::string &label) {
    try {
        const LwoObject object = readLwo(bytes);
        if (writeLwo(object, object.mesh) != bytes) ADD_FAILURE() << label << ": not kept";
    } catch (const FormatError &) {
    } catch (const std::exception &error) {
        ADD_FAILURE() << label << ": " << error.what();
    }
}

TEST(LwoRead, TruncatedAndCorruptedFilesGiveErrorsNotCrashes) {
    const struct {
        const char *name;
        Bytes bytes;
    } files[] = {
        {"square", squareOfTwoTriangles()},
        {"box", fileBytes(examplePath("box_2uv_1unused.lwo"))},
        {"earth", fileBytes(examplePath("earth_uv_cylindrical_y.lwo"))},
        {"square as LWO3", asLwo3WithItsOwnChunks(squareOfTwoTriangles())},
        {"LWO3 box", fileBytes(testDataPath("lwo3/box0.lwo"))},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        const Bytes &bytes = file.bytes;
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            const Bytes prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
            EXPECT_THROW(readLwo(prefix), FormatError) << "length " << length;
            expectReadOrFormatError(withFormSizeOfLength(prefix),
                                    "length " + std::to_string(length));
        }
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            for (std::uint8_t value : {std::uint8_t(0x00), std::uint8_t(0xFF)}) {
                Bytes corrupted = bytes;
                corrupted[at] = value;
                expectReadOrFormatError(corrupted, "byte " + std::to_string(at));
            }
        }
        std::mt19937 random(12345);
        for (int round = 0; round < 2000; ++round) {
            Bytes corrupted = bytes;
            for (int k = 0; k < 4; ++k) {
                corrupted[random() % corrupted.size()] = std::uint8_t(random());
            }
            expectReadOrFormatError(corrupted, "round " + std::to_string(round));
        }
    }
}

TEST(Lwo3Read, ReadsEveryLayerOfObjectsThatModelerSaved) {
    const LwoObject box = readLwo(fileBytes(testDataPath("lwo3/box1-uv.lwo")));
    EXPECT_EQ(box.form, LwoForm::Lwo3);
    EXPECT_EQ(box.mesh.polygons.size(), 6u);
    ASSERT_EQ(box.mesh.uvMaps.size(), 1u);
    EXPECT_EQ(box.mesh.uvMaps[0].name, "Texture");
    EXPECT_EQ(box.mesh.uvMaps[0].perPoint.size(), 8u);
    std::set<std::string> surfaces;
    for (const Polygon &polygon : box.mesh.polygons) surfaces.insert(polygon.surface);
    EXPECT_EQ(surfaces, (std::set<std::string>{"Back", "Bottom", "Front", "Left", "Right", "Top"}));

    const Bytes layered = fileBytes(testDataPath("lwo3/box3-uv-layers.lwo"));
    EXPECT_EQ(readLwo(layered).layers, (std::vector<LwoLayer>{{0, ""}, {1, ""}, {9, ""}}));
    const struct {
        const char *layer;
        std::size_t points, polygons;
    } layers[] = {{"1", 8, 6}, {"2", 798, 864}, {"10", 554, 576}};
    for (const auto &l : layers) {
        SCOPED_TRACE(l.layer);
        const LwoObject object = readLwo(layered, l.layer);
        EXPECT_EQ(std::to_string(object.mesh.layer), l.layer);
        EXPECT_EQ(object.mesh.points.size(), l.points);
        EXPECT_EQ(object.mesh.polygons.size(), l.polygons);
    }
}

// An LWO3 object holds the geometry chunks of its LWO2 version: it reads as the same mesh, spins
// the same, and is written as that LWO2 version's output re-framed, with every chunk of its own
// (OTAG, nested FORMs) as it was.
TEST(Lwo3Write, GivesThePolygonsAndMapValuesOfItsLwo2Version) {
    for (const FileCase &c : lwo2FilesThatSpin()) {
        for (const auto &[forward, symmetry] :
             {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}}) {
            SCOPED_TRACE(c.name + (forward ? " +" : " -") + (symmetry ? " symmetry" : ""));
            const LwoObject lwo2 = readLwo(c.bytes, c.layer);
            const LwoObject lwo3 = readLwo(asLwo3WithItsOwnChunks(c.bytes), c.layer);
            EXPECT_EQ(lwo3.form, LwoForm::Lwo3);
            EXPECT_EQ(lwo3.mesh, lwo2.mesh);
            const Mesh spun = runModule(lwo2.mesh, forward, symmetry).mesh;
            EXPECT_TRUE(writeLwo(lwo3, spun) == asLwo3WithItsOwnChunks(writeLwo(lwo2, spun)));
        }
    }
}

// The file, or no bytes and a test failure saying why it was not written.
Bytes writtenOrFailure(const LwoObject &object, const Mesh &edited) {
    try {
        return writeLwo(object, edited);
    } catch (const FormatError &error) {
        ADD_FAILURE() << "not written: " << error.what();
        return {};
    }
}

// The inputs that fuzzing the reader found (tests/data/found/), in both forms: each is written
// back byte for byte when nothing changed, and its values, NaN included, survive a spin.
TEST(LwoFound, InputsThatFuzzingFoundAreWrittenBackSoundly) {
    const struct {
        const char *file;
        bool spins;
    } cases[] = {
        {"lwo_nan_uv.lwo", true},
        {"lwo_nan_rgb_nospin.lwo", false},
        {"lwo_dup_vmad.lwo", false},
        {"lwo_vmad_dim0.lwo", true},
    };
    for (const auto &c : cases) {
        for (bool lwo3 : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (lwo3 ? " as LWO3" : ""));
            const Bytes raw = fileBytes(foundPath(c.file));
            ASSERT_FALSE(raw.empty());
            const Bytes bytes = lwo3 ? asLwo3(raw) : raw;
            const LwoObject object = readLwo(bytes);
            EXPECT_TRUE(writtenOrFailure(object, object.mesh) == bytes);
            const ModuleRun run = runModule(object.mesh);
            EXPECT_EQ(unselected(run.mesh).polygons != object.mesh.polygons, c.spins);
            const Bytes written = writtenOrFailure(object, run.mesh);
            if (!c.spins) {
                EXPECT_TRUE(written == bytes);
            }
            if (written.empty()) continue;
            EXPECT_EQ(meshBits(readLwo(written).mesh),
                      meshBits(unselected(withoutValuesOfPointsThatLeft(object.mesh, run.mesh))));
        }
    }
}

// The layout of found/lwo2_vmad_drop_map_order.lwo with maps of `type`: triangles 0 (0 1 2) and
// 1 (0 2 3), then VMAD "M1" holding only point 0 in triangle 0, VMAD "M2" holding point 1 in
// triangle 0, and VMAP "M1". The forward spin takes point 0 out of triangle 0, so the first chunk
// of M1 loses its only entry while a later chunk of M1 stays.
Bytes mapsFirstNamedInVmadsThenAVmapOfTheFirst(const char (&type)[5], int dimension) {
    auto value = [&](float u, float v) {
        ChunkData data;
        data.f4(u).f4(v);
        for (int extra = 2; extra < dimension; ++extra) data.f4(1);
        return data.bytes;
    };
    auto chunk = [&](const char *name, std::uint32_t point, std::optional<std::uint32_t> polygon,
                     const Bytes &values) {
        ChunkData data;
        data.id(type).u2(std::uint32_t(dimension)).s0(name).vx(point);
        if (polygon) data.vx(*polygon);
        data.bytes.insert(data.bytes.end(), values.begin(), values.end());
        return data;
    };
    FormBuilder form;
    form.chunk("LAYR", ChunkData().u2(0).u2(0).f4(0).f4(0).f4(0).s0(""))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("POLS", facesChunk(SQUARE_CORNERS))
        .chunk("VMAD", chunk("M1", 0, 0, value(0.25f, 0.75f)))
        .chunk("VMAD", chunk("M2", 1, 0, value(0.5f, 0.5f)))
        .chunk("VMAP", chunk("M1", 0, std::nullopt, value(0, 0)));
    return form.form();
}

std::vector<std::string> mapNames(const Mesh &mesh) {
    std::vector<std::string> names;
    for (const UvMap &map : mesh.uvMaps) names.push_back("TXUV " + map.name);
    for (const VertexMap &map : mesh.otherMaps) names.push_back(idText(map.type) + " " + map.name);
    return names;
}

// The maps are numbered by where each first appears in the layer, so a VMAD chunk that a spin
// empties stays, empty, where it is its map's first chunk: else a later map would come first.
TEST(LwoFound, MapsKeepTheirOrderWhenASpinEmptiesTheFirstChunkOfOne) {
    const Bytes found = fileBytes(foundPath("lwo2_vmad_drop_map_order.lwo"));
    ASSERT_TRUE(mapsFirstNamedInVmadsThenAVmapOfTheFirst("TXUV", 2) == found)
        << "the layout built here is the found file's";
    const struct {
        const char (&type)[5];
        int dimension;
    } cases[] = {{"TXUV", 2}, {"RGBA", 4}};
    for (const auto &c : cases) {
        for (bool lwo3 : {false, true}) {
            SCOPED_TRACE(std::string(c.type) + (lwo3 ? " as LWO3" : " as LWO2"));
            const Bytes lwo2 = mapsFirstNamedInVmadsThenAVmapOfTheFirst(c.type, c.dimension);
            const LwoObject object = readLwo(lwo3 ? asLwo3WithItsOwnChunks(lwo2) : lwo2);
            const std::string t = c.type;
            ASSERT_EQ(mapNames(object.mesh), (std::vector<std::string>{t + " M1", t + " M2"}));
            const ModuleRun run = runModule(object.mesh);
            ASSERT_NE(run.mesh.polygons, object.mesh.polygons) << "nothing was spun";
            const LwoObject written = readLwo(writeLwo(object, run.mesh));
            EXPECT_EQ(mapNames(written.mesh), mapNames(object.mesh));
            EXPECT_EQ(meshBits(written.mesh),
                      meshBits(unselected(withoutValuesOfPointsThatLeft(object.mesh, run.mesh))));
            ASSERT_EQ(written.mapChunks.size(), 2u) << "the emptied VMAD of M1 stays";
            EXPECT_TRUE(written.mapChunks[0].entries.empty());
        }
    }
}

// A layer of one triangle: LAYR at byte 12, PNTS at 42 (four points), and `polygons` as the POLS
// chunk at 98, whose polygons start at byte 110.
Bytes squareWithPolygonChunk(const ChunkData &polygons) {
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("POLS", polygons);
    return form.form();
}

Bytes strayBytesAfterTheLastPolygon(const std::string &stray) {
    ChunkData polygons = facesChunk({{0, 1, 2}});
    polygons.raw(stray);
    return squareWithPolygonChunk(polygons);
}

// The chunk ends the file at byte 128, without the pad byte its odd size needs.
Bytes oddLastChunkWithoutItsPadByte() {
    ChunkData note;
    note.id("DESC").u4(3).raw("abc");
    Bytes bytes = squareWithPolygonChunk(facesChunk({{0, 1, 2}}));
    bytes.insert(bytes.end(), note.bytes.begin(), note.bytes.end());
    return withFormSizeOfLength(bytes);
}

Bytes secondPointsChunkInTheLayer() {
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("PNTS", pointsChunk({{0, 0, 1}}));
    return form.form();
}

// Four F4: a size of whole F4 that is no whole number of points.
Bytes pointsChunkOfAPointAndACoordinate() {
    ChunkData points = pointsChunk({{0, 0, 0}});
    points.f4(1);
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0)).chunk("PNTS", points);
    return form.form();
}

Bytes cornerJustPastTheLastPoint() { return squareWithPolygonChunk(facesChunk({{0, 1, 4}})); }

TEST(LwoLayouts, LayoutsTheReaderRefusesAreErrorsThatNameTheByteInBothForms) {
    const struct {
        const char *name;
        Bytes bytes;
        const char *error;
    } cases[] = {
        {"one stray byte after the last polygon", strayBytesAfterTheLastPolygon("\x01"),
         "byte 118 (POLS chunk at byte 98): the chunk ends inside a polygon's vertex count"},
        {"three stray bytes after the last polygon",
         strayBytesAfterTheLastPolygon(std::string("\0\x01\0", 3)),
         "byte 120 (POLS chunk at byte 98): the chunk ends inside a polygon corner"},
        {"odd last chunk without its pad byte", oddLastChunkWithoutItsPadByte(),
         "byte 118: DESC chunk of odd size 3 lacks its pad byte"},
        {"second PNTS chunk", secondPointsChunkInTheLayer(),
         "byte 98 (PNTS chunk at byte 98): a second PNTS chunk in the layer"},
        {"points chunk of a point and a coordinate", pointsChunkOfAPointAndACoordinate(),
         "byte 42 (PNTS chunk at byte 42): its size 16 is no multiple of 12 (three F4 per "
         "point)"},
        {"corner naming the point just past the last", cornerJustPastTheLastPoint(),
         "byte 116 (POLS chunk at byte 98): a polygon corner names point 4, but the layer has 4 "
         "points"},
    };
    for (const auto &c : cases) {
        for (bool lwo3 : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lwo3 ? " as LWO3" : ""));
            EXPECT_EQ(readError(lwo3 ? asLwo3(c.bytes) : c.bytes), c.error);
        }
    }
}

// A triangle 0 (4 5 6) of faces, then two patches 1 (0 1 2) and 2 (0 2 3) sharing the diagonal
// 0-2, with a UV of its own at every corner of the patches in a VMAD after their POLS chunk: its
// polygon indices count from the first patch.
Bytes facesThenPatchesWithUvsAfterThePatches() {
    const std::vector<std::vector<std::uint32_t>> patches = {{0, 1, 2}, {0, 2, 3}};
    const ChunkData uvs =
        valuesAtEveryCorner("TXUV", "UV", patches, [](std::uint32_t point, std::uint32_t patch) {
            return MapValue{float(point), float(patch) + 0.5f};
        });
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0))
        .chunk("PNTS",
               pointsChunk(
                   {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}))
        .chunk("POLS", facesChunk({{4, 5, 6}}))
        .chunk("POLS", facesChunk(patches, "PTCH"))
        .chunk("VMAD", uvs);
    return form.form();
}

// Triangles 0 (0 1 2) and 1 (0 2 3); a weight map of two VMAD chunks, one without entries and
// one holding only the weight of point 0 in triangle 0, which the forward spin moves away. The
// emptied chunk goes after the empty one, and stays, empty, before it: it is the map's first.
Bytes weightsInAnEmptyVmadAndOneOfOneEntry(bool emptyFirst) {
    const ChunkData empty = ChunkData().id("WGHT").u2(1).s0("w");
    const ChunkData one = ChunkData().id("WGHT").u2(1).s0("w").vx(0).vx(0).f4(0.25f);
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("POLS", facesChunk({{0, 1, 2}, {0, 2, 3}}))
        .chunk("VMAD", emptyFirst ? empty : one)
        .chunk("VMAD", emptyFirst ? one : empty);
    return form.form();
}

// Triangles 0 (0 1 2) and 1 (0 2 3) in two POLS chunks, weights at the corners of the first in a
// VMAD after it, colours of three components at those of the second after it: the spin carries
// each into the other triangle, whose POLS chunk has no VMAD of that map. The new chunks keep
// their map's dimension and go after the VMAD chunks already there, so that the weights stay the
// first map.
Bytes weightsAndColoursInTwoPolygonChunks() {
    const ChunkData weights = valuesAtEveryCorner(
        "WGHT", "w", {{0, 1, 2}},
        [](std::uint32_t point, std::uint32_t) { return MapValue{float(point) + 0.5f}; });
    const ChunkData colours =
        valuesAtEveryCorner("RGB ", "dirt", {{0, 2, 3}}, [](std::uint32_t point, std::uint32_t) {
            return MapValue{float(point), 0.5f, 0.25f};
        });
    return twoPolygonChunksWithVmadBetween(weights).chunk("VMAD", colours).form();
}

// Triangle 0 (0 1 2) of faces and 1 (0 2 3) of patches; after the patches, a weight map's VMAD
// holding only point 2 in the patch, then one holding only point 3. The spin takes point 2 out of
// the patch and carries the weight of point 3 into triangle 0, in a new VMAD after the faces: the
// map then first appears there, and its emptied chunk goes.
Bytes weightsAfterThePatchesCarriedIntoTheFaces() {
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("POLS", facesChunk({{0, 1, 2}}))
        .chunk("POLS", facesChunk({{0, 2, 3}}, "PTCH"))
        .chunk("VMAD", ChunkData().id("WGHT").u2(1).s0("w").vx(2).vx(0).f4(0.25f))
        .chunk("VMAD", ChunkData().id("WGHT").u2(1).s0("w").vx(3).vx(0).f4(0.5f));
    return form.form();
}

// Triangle 0 (0 1 2) of faces and 1 (0 2 3) of patches; after the patches, weight maps "M1",
// holding point 0 in the patch (and point 3 too, with `firstCarriedToo`), and "M2", holding point
// 3; a UV map's VMAP ends the layer. The spin carries the weights of point 3 into triangle 0, in
// new VMADs after the faces, ahead of every chunk of M1: where M1 has no values to carry, an
// empty VMAD of M1 goes before that of M2, so that M1 stays the first map. The UV map, numbered
// apart from the weights, gets no chunk.
Bytes secondMapCarriedAheadOfTheFirst(bool firstCarriedToo) {
    ChunkData first = ChunkData().id("WGHT").u2(1).s0("M1").vx(0).vx(0).f4(0.25f);
    if (firstCarriedToo) first.vx(3).vx(0).f4(0.75f);
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("POLS", facesChunk({{0, 1, 2}}))
        .chunk("POLS", facesChunk({{0, 2, 3}}, "PTCH"))
        .chunk("VMAD", first)
        .chunk("VMAD", ChunkData().id("WGHT").u2(1).s0("M2").vx(3).vx(0).f4(0.5f))
        .chunk("VMAP", ChunkData().id("TXUV").u2(2).s0("uv").vx(3).f4(0).f4(1));
    return form.form();
}

TEST(LwoLayouts, PerPolygonMapsOfLayoutsTheTestsRarelyMeetFollowTheSpinInBothForms) {
    const struct {
        const char *name;
        Bytes bytes;
        std::vector<const char *> writtenChunks;  // after the spin, in order
        std::size_t keptVmad;  // index of a VMAD chunk copied as it was, and written at that index
    } cases[] = {
        {"faces, then patches with their UVs",
         facesThenPatchesWithUvsAfterThePatches(),
         {"LAYR", "PNTS", "POLS", "POLS", "VMAD"},
         0},
        {"weights and colours carried into POLS chunks without a VMAD of their map",
         weightsAndColoursInTwoPolygonChunks(),
         {"LAYR", "PNTS", "POLS", "VMAD", "VMAD", "POLS", "VMAD", "VMAD"},
         0},
        {"an empty VMAD, then one that loses its only entry",
         weightsInAnEmptyVmadAndOneOfOneEntry(true),
         {"LAYR", "PNTS", "POLS", "VMAD"},
         3},
        {"a VMAD that loses its only entry, then an empty one",
         weightsInAnEmptyVmadAndOneOfOneEntry(false),
         {"LAYR", "PNTS", "POLS", "VMAD", "VMAD"},
         4},
        {"a map's first VMAD emptied, and its values carried into a new VMAD before it",
         weightsAfterThePatchesCarriedIntoTheFaces(),
         {"LAYR", "PNTS", "POLS", "VMAD", "POLS", "VMAD"},
         0},
        {"a map's values carried into a new VMAD ahead of a map before it",
         secondMapCarriedAheadOfTheFirst(false),
         {"LAYR", "PNTS", "POLS", "VMAD", "VMAD", "POLS", "VMAD", "VMAD", "VMAP"},
         0},
        {"two maps' values carried into new VMADs ahead of both",
         secondMapCarriedAheadOfTheFirst(true),
         {"LAYR", "PNTS", "POLS", "VMAD", "VMAD", "POLS", "VMAD", "VMAD", "VMAP"},
         0},
    };
    for (const auto &c : cases) {
        for (bool lwo3 : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lwo3 ? " as LWO3" : ""));
            const LwoObject object = readLwo(lwo3 ? asLwo3WithItsOwnChunks(c.bytes) : c.bytes);
            EXPECT_EQ(object.mesh.polygons.capacity(), object.mesh.polygons.size())
                << "the polygons of every POLS chunk are counted before they are read";
            const ModuleRun run = runModule(object.mesh);
            ASSERT_NE(run.mesh.polygons, object.mesh.polygons) << "nothing was spun";
            const Bytes bytes = writeLwo(object, run.mesh);
            const LwoObject written = readLwo(bytes);
            EXPECT_EQ(written.mesh,
                      unselected(withoutValuesOfPointsThatLeft(object.mesh, run.mesh)));
            std::vector<std::string> ids;
            for (const IffChunk &chunk : written.chunks) {
                if (chunk.id != makeId("FORM") && chunk.id != makeId("OTAG")) {
                    ids.push_back(idText(chunk.id));
                }
            }
            EXPECT_EQ(ids,
                      std::vector<std::string>(c.writtenChunks.begin(), c.writtenChunks.end()));
            if (c.keptVmad != 0) {
                const std::size_t shift = lwo3 ? 2 : 0;  // the OTAG and FORM SURF before
                EXPECT_TRUE(chunkBytes(written, c.keptVmad + shift) ==
                            chunkBytes(object, c.keptVmad + shift));
            }
        }
    }
}

}  // namespace
}  // namespace tolvanex
