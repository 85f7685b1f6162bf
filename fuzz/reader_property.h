// What the reader fuzzers check on every input that reads as an object:
// - writing the object unchanged gives exactly the bytes read;
// - with every polygon selected, the module's command (+ or -, with or without symmetry, as the
//   input's middle byte picks) runs on it through the stand-in host, in this process, without
//   a fault; the edited mesh is written (or refused, where the writer's documented refusals
//   apply), and reading the result again gives the edited mesh's points, polygons and the value
//   of every map at every corner, bit for bit.
// A broken property aborts with its description, so that libFuzzer keeps the input.
#ifndef TOLVANEX_FUZZ_READER_PROPERTY_H
#define TOLVANEX_FUZZ_READER_PROPERTY_H

#include "fuzz/object_readers.h"
#include "host/activation.h"
#include "standin/host.h"
#include "standin/mesh.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzzreaders {

using standin::Mesh;
using standin::PointIndex;
using standin::PolygonIndex;
using tolvanex::FormatError;
using tolvanex::NotFound;
using tolvanex::ToolError;

[[noreturn]] inline void broken(const std::string &problem) {
    std::fprintf(stderr, "reader property broken: %s\n", problem.c_str());
    std::abort();
}

// How the command runs, picked by the input's middle byte, so that every input picks one.
struct Spin {
    bool forward = true;
    bool symmetry = false;
    std::uint8_t rest = 0;  // the byte's other bits, for the callers' own choices
};

inline Spin spinOf(const std::uint8_t *data, std::size_t size) {
    const std::uint8_t byte = size ? data[size / 2] : 0;
    return {(byte & 1) != 0, (byte & 2) != 0, std::uint8_t(byte >> 2)};
}

// The same values, key by key and bit by bit: a NaN value is equal to itself.
template <typename Values>
bool sameValueBits(const Values &a, const Values &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        // A value of no components (a selection set's) has no bytes to compare.
        return x.first == y.first && x.second.size() == y.second.size() &&
               (x.second.size() == 0 || std::memcmp(x.second.data(), y.second.data(),
                                                    x.second.size() * sizeof x.second[0]) == 0);
    });
}

// Two meshes alike in every point, polygon and map value, values compared by their bits.
inline bool sameMesh(const Mesh &a, const Mesh &b) {
    if (!(a.points == b.points) || !(a.polygons == b.polygons) || a.layer != b.layer ||
        a.uvMaps.size() != b.uvMaps.size() || a.otherMaps.size() != b.otherMaps.size()) {
        return false;
    }
    for (std::size_t m = 0; m < a.uvMaps.size(); ++m) {
        const standin::UvMap &x = a.uvMaps[m], &y = b.uvMaps[m];
        if (x.name != y.name || !sameValueBits(x.perPoint, y.perPoint) ||
            !sameValueBits(x.perPolygon, y.perPolygon)) {
            return false;
        }
    }
    for (std::size_t m = 0; m < a.otherMaps.size(); ++m) {
        const standin::VertexMap &x = a.otherMaps[m], &y = b.otherMaps[m];
        if (x.type != y.type || x.name != y.name || x.dimension != y.dimension ||
            !sameValueBits(x.perPoint, y.perPoint) || !sameValueBits(x.perPolygon, y.perPolygon)) {
            return false;
        }
    }
    return true;
}

// The mesh after the command ran on every polygon, as the tool runs it; nothing when the host
// refuses the mesh or the command changed nothing and said why (too few polygons), since the
// tool then writes nothing. What the host says the edit replaced, put back into the edited
// mesh, must give the mesh it was given, as the tool's picture and writers rely on.
inline std::optional<Mesh> spun(const Mesh &read, const Spin &spin) {
    Mesh mesh = read;
    for (standin::Polygon &polygon : mesh.polygons) polygon.selected = true;
    const Mesh given = mesh;
    standin::HostSettings settings;
    settings.selectionMode = 1;
    settings.symmetryMode = spin.symmetry ? 1 : 0;
    std::optional<standin::Host> host;
    try {
        host.emplace(std::move(mesh), settings);
    } catch (const std::invalid_argument &) {
        return std::nullopt;  // the tool's "bad file", which names the problem
    }
    const int result = host->runInActivation([&](GlobalFunc *global, MeshEditBegin *begin) {
        return runActivation(MESH_EDIT_VERSION, global, reinterpret_cast<void *>(begin), nullptr,
                             spin.forward);
    });
    if (!host->faults().empty()) broken("the command misused the host: " + host->faults().front());
    if (result != ACTIVATION_RAN) broken("the command did not run: " + std::to_string(result));
    if (!host->messages().empty()) return std::nullopt;
    Mesh before = host->mesh();
    host->takeReplacedByEdits().restoreIn(before);
    if (!sameMesh(before, given)) broken("what the edit replaced, put back, is not the mesh given");
    return host->mesh();
}

// A corner's value in a map: its per-polygon value, or else its point's; an object file may
// keep either, as long as the corner has the value.
template <typename Map>
std::optional<std::vector<float>> cornerValue(const Map &map, PointIndex point,
                                              PolygonIndex polygon) {
    if (const auto own = map.perPolygon.find({point, polygon}); own != map.perPolygon.end())
        return std::vector<float>(own->second.begin(), own->second.end());
    if (const auto shared = map.perPoint.find(point); shared != map.perPoint.end())
        return std::vector<float>(shared->second.begin(), shared->second.end());
    return std::nullopt;
}

// By their bits: values are copied by their bits, and a NaN is a value like any other.
inline bool sameBits(const std::optional<std::vector<float>> &a,
                     const std::optional<std::vector<float>> &b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return std::equal(a->begin(), a->end(), b->begin(), b->end(), [](float x, float y) {
        return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    });
}

// `valueless`: the polygons whose corners the file holds no map values for (an OBJ face without
// texture coordinates), whatever values their points have in other polygons.
template <typename Map>
std::string cornerDifference(const Mesh &mesh, const Map &read, const Map &edited,
                             const std::string &name, const std::vector<bool> &valueless) {
    for (PolygonIndex p = 0; p < mesh.polygons.size(); ++p) {
        if (p < valueless.size() && valueless[p]) continue;
        const auto &points = mesh.polygons[p].points;
        for (std::size_t c = 0; c < points.size(); ++c) {
            if (!sameBits(cornerValue(read, points[c], p), cornerValue(edited, points[c], p))) {
                return name + ": polygon " + std::to_string(p) + ", corner " + std::to_string(c) +
                       " (point " + std::to_string(points[c]) + ") has another value";
            }
        }
    }
    return {};
}

// What differs between the mesh read from a written file and the mesh written, in what a file
// keeps: points, polygons (without the selection) and every map's value at every corner.
inline std::string difference(const Mesh &read, const Mesh &edited,
                              const std::vector<bool> &valueless) {
    if (!(read.points == edited.points)) return "the points differ";
    if (read.polygons.size() != edited.polygons.size()) return "the polygon count differs";
    for (std::size_t p = 0; p < read.polygons.size(); ++p) {
        standin::Polygon polygon = read.polygons[p];
        polygon.selected = edited.polygons[p].selected;
        if (!(polygon == edited.polygons[p])) return "polygon " + std::to_string(p) + " differs";
    }
    // A map is its type and name: a file gives no other order than where each map first appears,
    // which a new VMAD chunk for values carried into earlier polygons may change.
    if (read.uvMaps.size() != edited.uvMaps.size()) return "the UV map count differs";
    for (const standin::UvMap &b : edited.uvMaps) {
        const std::string name = "UV map \"" + b.name + "\"";
        const auto a = std::find_if(read.uvMaps.begin(), read.uvMaps.end(),
                                    [&](const standin::UvMap &map) { return map.name == b.name; });
        if (a == read.uvMaps.end()) return name + " is missing";
        if (auto problem = cornerDifference(edited, *a, b, name, valueless); !problem.empty())
            return problem;
    }
    if (read.otherMaps.size() != edited.otherMaps.size()) return "the vertex map count differs";
    for (const standin::VertexMap &b : edited.otherMaps) {
        const std::string name = "vertex map \"" + b.name + "\"";
        const auto a = std::find_if(read.otherMaps.begin(), read.otherMaps.end(),
                                    [&](const standin::VertexMap &map) {
                                        return map.type == b.type && map.name == b.name;
                                    });
        if (a == read.otherMaps.end()) return name + " is missing";
        if (a->dimension != b.dimension) return name + " has another dimension";
        if (auto problem = cornerDifference(edited, *a, b, name, valueless); !problem.empty())
            return problem;
    }
    return {};
}

template <typename File>
std::size_t firstDifference(const File &a, const File &b) {
    return std::size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

// The properties above for an object read from `input`: `read` reads a file as the object was
// read (throwing FormatError or NotFound), `write` writes the object with a mesh in place of its
// own, and `documentedRefusal` tells a refusal of the writer that the tool documents.
template <typename File, typename Object, typename Read, typename Write, typename Refusal>
void checkRoundTrips(const File &input, const Object &object, Read read, Write write,
                     Refusal documentedRefusal, const Spin &spin) {
    File unchanged;
    try {
        unchanged = write(object, object.mesh);
    } catch (const std::runtime_error &error) {  // FormatError, ToolError
        broken(std::string("writing the unchanged object refused: ") + error.what());
    }
    if (unchanged != input) {
        broken("writing the unchanged object gives other bytes, from byte " +
               std::to_string(firstDifference(unchanged, input)) + " (" +
               std::to_string(unchanged.size()) + " bytes written, " +
               std::to_string(input.size()) + " read)");
    }

    const std::optional<Mesh> edited = spun(object.mesh, spin);
    if (!edited) return;
    File written;
    try {
        written = write(object, *edited);
    } catch (const std::runtime_error &error) {  // FormatError, ToolError
        if (documentedRefusal(error.what())) return;
        broken(std::string("writing the edited mesh refused: ") + error.what());
    }
    std::optional<Object> reread;
    try {
        reread.emplace(read(written));
    } catch (const FormatError &error) {
        broken(std::string("the written edit does not read: ") + error.what());
    } catch (const NotFound &error) {
        broken(std::string("the written edit lacks the layer read: ") + error.what());
    }
    if (const std::string problem = difference(reread->mesh, *edited, valuelessPolygons(*reread));
        !problem.empty()) {
        broken(std::string("the written edit reads as another mesh (") +
               (spin.forward ? "+" : "-") + (spin.symmetry ? ", symmetry" : "") + "): " + problem);
    }
}

}  // namespace fuzzreaders

#endif
