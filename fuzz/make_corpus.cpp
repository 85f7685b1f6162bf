// Writes the seed corpus of the activation fuzzer into the folder given: one small input for
// each way an activation can go, so that fuzzing starts from every path at once.
//   fuzz_corpus_generator FOLDER
#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using fuzzinput::ByteWriter;

// A strip: two quads 0-1-4-3 and 1-2-5-4 sharing the edge 1-4, and a triangle 2-6-5 beside the
// second; x runs from -1 to 2, so the strip straddles the symmetry plane.
ByteWriter &stripPoints(ByteWriter &w) {
    return w.byte(7)
        .point(-1, 0, 0)
        .point(0, 0, 0)
        .point(1, 0, 0.5)
        .point(-1, 1, 0)
        .point(0, 1, 0)
        .point(1, 1, 0)
        .point(2, 0.5, 0);
}

ByteWriter &stripPolygons(ByteWriter &w) {
    return w.byte(3)
        .polygon(true, {0, 1, 4, 3})
        .polygon(true, {1, 2, 5, 4})
        .polygon(true, {2, 6, 5});
}

// The strip with the given failures and no UV maps.
ByteWriter strip(bool forward, int symmetryMode,
                 std::initializer_list<std::array<int, 3>> failures = {}) {
    ByteWriter w;
    w.head(forward, 1, symmetryMode).failures(failures);
    stripPoints(w);
    stripPolygons(w);
    return w.byte(0);
}

void write(const std::string &folder, const std::string &name, const ByteWriter &w) {
    std::ofstream file(folder + "/" + name, std::ios::binary);
    file.write(reinterpret_cast<const char *>(w.bytes().data()), std::streamsize(w.bytes().size()));
    if (!file) std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    using namespace fuzzinput;

    {  // Two triangles sharing an edge, spun forward.
        ByteWriter w;
        w.head(true).failures({}).byte(4).point(0, 0, 0).point(1, 0, 0).point(0, 1, 0).point(1, 1,
                                                                                             0);
        w.byte(2).polygon(true, {0, 1, 2}).polygon(true, {2, 1, 3}).byte(0);
        write(folder, "triangles", w);
    }
    {  // The strip backward with symmetry on, and UV maps: one with values of the first quad's
       // points in it, one with a value of its own for every point.
        ByteWriter w;
        w.head(false, 1, 1).failures({});
        stripPoints(w);
        stripPolygons(w).byte(2).byte(1).byte(4);
        for (int point : {0, 1, 4, 3}) w.byte(point).byte(0).byte(point).byte(8);
        w.byte(1).byte(0);
        write(folder, "strip_symmetry_uv", w);
    }
    {  // The strip with NaN, infinity and -0.0 on its corners, symmetry mode 2.
        ByteWriter w;
        w.head(true, 1, 2).failures({}).byte(7);
        w.point(-1, 0, 0).odd(CODE_MINUS_ZERO).coordinate(0).coordinate(0);
        w.point(1, 0, 0.5).point(-1, 1, 0).odd(CODE_MINUS_ZERO).coordinate(1).coordinate(0);
        w.odd(CODE_NAN).coordinate(1).coordinate(0);
        w.coordinate(2).odd(CODE_INFINITY).coordinate(0);
        stripPolygons(w).byte(0);
        write(folder, "strip_odd_coordinates", w);
    }
    {  // A point listed twice, a two-point polygon, one sharing three points, one of one point.
        ByteWriter w;
        w.head(false).failures({});
        stripPoints(w);
        w.byte(6).polygon(true, {0, 1, 4, 3, 3}).polygon(true, {1, 2, 5, 4}).polygon(true, {6, 2});
        w.polygon(true, {2, 6, 5}).polygon(true, {0, 1, 2, 5}).polygon(true, {6});
        write(folder, "duplicates_and_tiny", w.byte(0));
    }
    {  // Rings of 1024 and 1025 points through the strip's edges.
        ByteWriter w;
        w.head(true).failures({});
        stripPoints(w);
        w.byte(4).polygon(true, {0, 1, 4, 3}).ring(true, 1024, 4, 1).ring(true, 1025, 2, 1);
        w.polygon(true, {2, 6, 5});
        write(folder, "rings", w.byte(0));
    }
    // The host gives no record for a polygon, a point, or a point list, and cuts a count.
    write(folder, "missing_records",
          strip(true, 1,
                {{POLYGON_WITHOUT_RECORD, 2, 0},
                 {POINT_WITHOUT_RECORD, 6, 0},
                 {NULL_POINTS, 1, 0},
                 {POINT_COUNT_OVERRIDE, 0, 0x80}}));
    {  // polyInfo gives a quad's count as its own; cut by one, the quad would close through the
       // edge it shares with the triangle after it.
        ByteWriter w;
        w.head(true).failures({{POINT_COUNT_OVERRIDE, 0, 0x80 + 2}});
        w.byte(5).point(0, 0, 0).point(1, 0, 0).point(0, 1, 0).point(1, 1, 0).point(-1, 0.5, 0);
        w.byte(2).polygon(true, {0, 1, 2, 3}).polygon(true, {2, 0, 4});
        write(folder, "count_as_scanned", w.byte(0));
    }
    {  // Two maps, the first unnamed, and an absurd map count.
        ByteWriter w;
        w.head(true).failures({{NULL_MAP_NAME, 0, 0}, {MAP_COUNT, 7, 0}});
        stripPoints(w);
        stripPolygons(w).byte(2).byte(0).byte(1).byte(4).byte(1).byte(1).byte(1).byte(0).byte(0);
        write(folder, "map_names", w);
    }
    {  // A UV map and maps of every other kind (colour, normal, weight, colour without alpha,
       // selection set, and a custom type of 5 components) with values of the first quad's points.
        ByteWriter w;
        w.head(true).failures({});
        stripPoints(w);
        stripPolygons(w).byte(1).byte(0).byte(1).byte(4).byte(0).byte(3).byte(1);
        w.byte(6);
        for (int kind = 0; kind < 6; ++kind) {
            const int dimension = kind == 5 ? 5 : OTHER_MAP_KINDS[kind].dimension;
            w.byte(kind);
            if (kind == 5) w.byte(dimension);
            w.byte(kind & 1).byte(4);
            for (int point : {0, 1, 4, 3}) {
                w.byte(point).byte(point == 4 ? 1 : 0);
                for (int d = 0; d < dimension; ++d) w.byte(16 * kind + 4 * point + d);
            }
        }
        write(folder, "other_maps", w);
    }
    {  // The same maps, with a list, types, counts, names and dimensions of no sense.
        ByteWriter w;
        w.head(false).failures({{LIST_LENGTH, 7, 0},
                                {LIST_TYPE, 2, 0},
                                {LIST_TYPE, 3, 2},
                                {TYPE_COUNT, 3, 7},
                                {MAP_DIMENSION, 4, 4 * 6},
                                {NULL_TYPED_MAP_NAME, 6, 0},
                                {NAME_OF_NO_MAP, 2, 0}});
        stripPoints(w);
        stripPolygons(w).byte(1).byte(0).byte(1).byte(4).byte(0).byte(3).byte(1);
        w.byte(4);
        for (int kind : {0, 1, 2, 5}) {
            const int dimension = kind == 5 ? 2 : OTHER_MAP_KINDS[kind].dimension;
            w.byte(kind);
            if (kind == 5) w.byte(dimension);
            w.byte(0).byte(2);
            for (int point : {4, 1}) {
                w.byte(point).byte(point == 4 ? 0 : 1);
                for (int d = 0; d < dimension; ++d) w.byte(8 * kind + d);
            }
        }
        write(folder, "map_answers", w);
    }
    {  // One polygon selected, in point selection mode: the count check comes first.
        ByteWriter w;
        w.head(true, 0).failures({}).byte(3).point(0, 0, 0).point(1, 0, 0).point(0, 1, 0);
        w.byte(2).polygon(true, {0, 1, 2}).polygon(false, {2, 1, 0});
        write(folder, "one_selected", w.byte(0));
    }
    {  // Point selection mode with a pair selected.
        ByteWriter w;
        w.head(true, 0).failures({});
        stripPoints(w);
        write(folder, "point_mode", stripPolygons(w).byte(0));
    }
    // The scan fails after one polygon; then the services and the edit.
    write(folder, "scan_fails", strip(false, 0, {{POLYSCAN_FAILS, 7, 1}}));
    write(folder, "no_state_query", strip(false, 0, {{MISSING_SERVICE, 1, 0}}));
    write(folder, "no_messages_no_edit",
          strip(false, 0, {{MISSING_SERVICE, 0, 0}, {EDIT_BEGIN_FAILS, 0, 0}}));
    write(folder, "no_edit", strip(false, 0, {{EDIT_BEGIN_FAILS, 0, 0}}));
    {  // A version the build does not serve.
        ByteWriter w;
        w.headWithVersion(true, 5).failures({});
        stripPoints(w);
        write(folder, "bad_version", stripPolygons(w).byte(0));
    }
    return 0;
}
