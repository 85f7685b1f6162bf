#include "standin/tool/obj.h"

#include "standin/tool/errors.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <sstream>

namespace standin::tool {

namespace {

constexpr std::size_t MIN_FACE_CORNERS = 3;
constexpr std::size_t MAX_FACE_CORNERS = 255;  // tinyobjloader keeps a face's size in a byte

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

// `keyword` followed by a blank or the end of the line.
bool startsStatement(std::string_view line, std::string_view keyword) {
    return line.substr(0, keyword.size()) == keyword &&
           (line.size() == keyword.size() || isBlank(line[keyword.size()]));
}

std::size_t countWords(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    for (char c : text) {
        if (isBlank(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

std::string atLine(std::size_t line, const std::string &text) {
    return "line " + std::to_string(line) + ": " + text;
}

struct ScannedFace {
    std::size_t line = 0;
    std::size_t corners = 0;
    std::size_t verticesBefore = 0;
    std::size_t texcoordsBefore = 0;
    ObjObject::FaceContext context;
    std::string material;
};

struct Scan {
    std::vector<ScannedFace> faces;
    std::vector<std::string> texcoordLines;
    std::vector<std::string> vertexLines;
    std::vector<std::string> libraryLines;
    std::vector<std::string> statementLines;
};

// The lines of the file as tinyobjloader splits them: at "\n", "\r\n" or "\r".
std::vector<std::string_view> splitLines(const std::string &text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.emplace_back(text.data() + start, i - start);
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.data() + start, text.size() - start);
    return lines;
}

// Finds the lines that matter for carrying the file through: faces with their line and context,
// vertex and texture coordinate lines, material libraries, and the statements a face is under.
Scan scanLines(const std::string &text) {
    Scan scan;
    ObjObject::FaceContext context;
    std::string material;
    const std::vector<std::string_view> lines = splitLines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::size_t lineNumber = n + 1;
        // Leading blanks go, as the reader drops them; trailing ones stay, as they can matter to
        // it ("v " is a vertex at the origin, "v" no vertex).
        std::string_view rest = lines[n];
        while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
        const std::string line(rest);
        if (line.empty() || line[0] == '#') continue;
        const auto statement = [&](int &slot) {
            slot = int(scan.statementLines.size());
            scan.statementLines.push_back(line);
        };
        // As the reader takes them: `v` and `vt` only with a blank after them.
        if (line.size() > 1 && startsStatement(line, "v")) {
            scan.vertexLines.push_back(line);
        } else if (line.size() > 2 && startsStatement(line, "vt")) {
            scan.texcoordLines.push_back(line);
        } else if (startsStatement(line, "f")) {
            ScannedFace face;
            face.line = lineNumber;
            face.corners = countWords(std::string_view(line).substr(1));
            face.verticesBefore = scan.vertexLines.size();
            face.texcoordsBefore = scan.texcoordLines.size();
            face.context = context;
            face.material = material;
            if (face.corners < MIN_FACE_CORNERS) {
                throw FormatError(atLine(lineNumber, "a face with " + std::to_string(face.corners) +
                                                         " corners; a face needs at least 3"));
            }
            if (face.corners > MAX_FACE_CORNERS) {
                throw FormatError(
                    atLine(lineNumber, "a face with " + std::to_string(face.corners) +
                                           " corners; the OBJ reader holds faces of at most 255"));
            }
            scan.faces.push_back(std::move(face));
        } else if (startsStatement(line, "l") || startsStatement(line, "p")) {
            throw FormatError(atLine(lineNumber, std::string(line[0] == 'l' ? "line" : "point") +
                                                     " elements (" + line[0] +
                                                     ") are not carried; only faces are"));
        } else if (line.starts_with("usemtl")) {
            // As the reader takes it: the keyword needs no blank after it.
            material = trimmed(std::string_view(line).substr(6));
            statement(context.material);
        } else if (startsStatement(line, "mtllib")) {
            scan.libraryLines.push_back(line);
        } else if (startsStatement(line, "g") || startsStatement(line, "o")) {
            statement(context.group);
        } else if (startsStatement(line, "s")) {
            statement(context.smoothing);
        }
    }
    return scan;
}

std::uint64_t valueBits(const UvValue &value) {
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, value.data(), sizeof bits);
    return bits;
}

std::string describeVertexIndex(int resolved, std::size_t before, std::size_t count,
                                const char *kind) {
    // tinyobjloader turns a relative index -k into count-so-far - k; a result below zero went
    // back past the first element.
    if (resolved < 0) {
        return "refers to " + std::string(kind) + " " +
               std::to_string(std::int64_t(resolved) - std::int64_t(before)) + ", but only " +
               std::to_string(before) + " precede it";
    }
    return "refers to " + std::string(kind) + " " + std::to_string(resolved + 1) +
           ", but the file has " + std::to_string(count);
}

// Per point, the values its corners use and how often, in the order first met.
struct ValueTally {
    std::vector<std::pair<UvValue, std::size_t>> counts;

    void add(const UvValue &value) {
        for (auto &[known, count] : counts) {
            if (valueBits(known) == valueBits(value)) {
                ++count;
                return;
            }
        }
        counts.emplace_back(value, 1);
    }

    std::optional<UvValue> mostUsed() const {
        std::optional<UvValue> best;
        std::size_t bestCount = 0;
        for (const auto &[value, count] : counts) {
            if (count > bestCount) {
                best = value;
                bestCount = count;
            }
        }
        return best;
    }
};

std::string formatFloat(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

ObjObject readObj(const std::string &text) {
    Scan scan = scanLines(text);

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings;
    std::string errors;
    std::istringstream stream(text);
    // No material reader: the .mtl is not needed, the material names come from the scan.
    const bool parsed = tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, &stream,
                                         nullptr, /*triangulate=*/false,
                                         /*default_vcols_fallback=*/false);
    if (!parsed) {
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == '.'))
            errors.pop_back();
        throw FormatError("the OBJ reader refused it: " + errors);
    }

    const std::size_t vertexCount = attrib.vertices.size() / 3;
    const std::size_t texcoordCount = attrib.texcoords.size() / 2;
    if (vertexCount != scan.vertexLines.size() || texcoordCount != scan.texcoordLines.size()) {
        throw FormatError("the OBJ reader found " + std::to_string(vertexCount) + " vertices and " +
                          std::to_string(texcoordCount) +
                          " texture coordinates, but the file has " +
                          std::to_string(scan.vertexLines.size()) + " v lines and " +
                          std::to_string(scan.texcoordLines.size()) + " vt lines");
    }

    ObjObject object;
    Mesh &mesh = object.mesh;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        mesh.points.push_back(
            {{attrib.vertices[3 * v], attrib.vertices[3 * v + 1], attrib.vertices[3 * v + 2]}});
    }

    std::vector<ValueTally> tallies(vertexCount);
    // Per polygon, the value of each corner (for the per-polygon values, once the per-point
    // values are known).
    std::vector<std::vector<UvValue>> cornerValues;
    std::size_t faceNumber = 0;
    for (const tinyobj::shape_t &shape : shapes) {
        const tinyobj::mesh_t &faces = shape.mesh;
        if (!shape.lines.indices.empty() || !shape.points.indices.empty()) {
            throw FormatError("line or point elements are not carried; only faces are");
        }
        std::size_t corner = 0;
        for (std::size_t f = 0; f < faces.num_face_vertices.size(); ++f, ++faceNumber) {
            const std::size_t size = faces.num_face_vertices[f];
            if (faceNumber >= scan.faces.size() || scan.faces[faceNumber].corners != size ||
                corner + size > faces.indices.size()) {
                throw FormatError("the faces the OBJ reader found do not match the f lines");
            }
            const ScannedFace &scanned = scan.faces[faceNumber];
            Polygon polygon;
            polygon.surface = scanned.material;
            polygon.part = shape.name;
            polygon.group = shape.name;
            std::vector<UvValue> values;
            std::size_t textured = 0;
            for (std::size_t c = 0; c < size; ++c) {
                const tinyobj::index_t &index = faces.indices[corner + c];
                if (index.vertex_index < 0 || std::size_t(index.vertex_index) >= vertexCount) {
                    throw FormatError(
                        atLine(scanned.line,
                               "corner " + std::to_string(c + 1) + " " +
                                   describeVertexIndex(index.vertex_index, scanned.verticesBefore,
                                                       vertexCount, "vertex")));
                }
                polygon.points.push_back(PointIndex(index.vertex_index));
                if (index.texcoord_index == -1) continue;
                if (index.texcoord_index < 0 ||
                    std::size_t(index.texcoord_index) >= texcoordCount) {
                    throw FormatError(atLine(
                        scanned.line,
                        "corner " + std::to_string(c + 1) + " " +
                            describeVertexIndex(index.texcoord_index, scanned.texcoordsBefore,
                                                texcoordCount, "texture coordinate")));
                }
                const std::size_t t = std::size_t(index.texcoord_index);
                const UvValue value{float(attrib.texcoords[2 * t]),
                                    float(attrib.texcoords[2 * t + 1])};
                values.push_back(value);
                tallies[std::size_t(index.vertex_index)].add(value);
                object.texcoordText.emplace(valueBits(value), scan.texcoordLines[t]);
                ++textured;
            }
            if (textured != 0 && textured != size) {
                throw FormatError(atLine(scanned.line,
                                         "some corners have texture coordinates "
                                         "and some have none"));
            }
            ObjObject::FaceContext context = scanned.context;
            context.textured = textured != 0;
            object.faces.push_back(context);
            cornerValues.push_back(std::move(values));
            mesh.polygons.push_back(std::move(polygon));
            corner += size;
        }
    }
    if (faceNumber != scan.faces.size()) {
        throw FormatError("the OBJ reader found " + std::to_string(faceNumber) +
                          " faces, the file has " + std::to_string(scan.faces.size()));
    }

    if (texcoordCount > 0) {
        UvMap map;
        map.name = OBJ_UV_MAP_NAME;
        for (PointIndex p = 0; p < tallies.size(); ++p) {
            if (const auto value = tallies[p].mostUsed()) map.perPoint[p] = *value;
        }
        for (PolygonIndex p = 0; p < mesh.polygons.size(); ++p) {
            const std::vector<UvValue> &values = cornerValues[p];
            for (std::size_t c = 0; c < values.size(); ++c) {
                const PointIndex point = mesh.polygons[p].points[c];
                if (valueBits(values[c]) != valueBits(map.perPoint.at(point))) {
                    map.perPolygon[{point, p}] = values[c];
                }
            }
        }
        mesh.uvMaps.push_back(std::move(map));
    }

    object.libraryLines = std::move(scan.libraryLines);
    object.vertexLines = std::move(scan.vertexLines);
    object.statementLines = std::move(scan.statementLines);
    return object;
}

std::string writeObj(const ObjObject &object, const Mesh &edited) {
    const Mesh &original = object.mesh;
    if (!(edited.points == original.points) || edited.polygons.size() != original.polygons.size() ||
        edited.uvMaps.size() != original.uvMaps.size() ||
        (!edited.uvMaps.empty() && (edited.uvMaps[0].name != original.uvMaps[0].name ||
                                    edited.uvMaps[0].perPoint != original.uvMaps[0].perPoint))) {
        throw FormatError(
            "the edited mesh differs from the object read in more than point "
            "lists and per-polygon UV values");
    }
    const UvMap *map = edited.uvMaps.empty() ? nullptr : &edited.uvMaps[0];

    // Each textured corner's value, and the `vt` list they make, in the order first used.
    std::vector<std::uint64_t> texcoordOrder;
    std::map<std::uint64_t, std::size_t> texcoordIndex;
    std::vector<std::vector<std::size_t>> cornerTexcoords(edited.polygons.size());
    for (PolygonIndex p = 0; p < edited.polygons.size(); ++p) {
        const Polygon &polygon = edited.polygons[p];
        if (polygon.points.size() < MIN_FACE_CORNERS) {
            throw FormatError("polygon " + std::to_string(p) + " has " +
                              std::to_string(polygon.points.size()) +
                              " points; an OBJ face needs at least 3");
        }
        requireExistingPoints(edited, p);
        if (!map) continue;
        if (!object.faces[p].textured) {
            for (PointIndex point : polygon.points) {
                if (map->perPolygon.count({point, p})) {
                    throw FormatError("polygon " + std::to_string(p) +
                                      " has no texture "
                                      "coordinates in the file but received a UV value");
                }
            }
            continue;
        }
        for (PointIndex point : polygon.points) {
            const auto own = map->perPolygon.find({point, p});
            const auto shared = map->perPoint.find(point);
            if (own == map->perPolygon.end() && shared == map->perPoint.end()) {
                throw FormatError("polygon " + std::to_string(p) + " has point " +
                                  std::to_string(point) +
                                  " without a UV value among points "
                                  "that have one; an OBJ face cannot hold that");
            }
            const std::uint64_t bits =
                valueBits(own != map->perPolygon.end() ? own->second : shared->second);
            const auto [found, added] = texcoordIndex.emplace(bits, texcoordOrder.size());
            if (added) texcoordOrder.push_back(bits);
            cornerTexcoords[p].push_back(found->second);
        }
    }

    std::string out;
    for (const std::string &line : object.libraryLines) out += line + "\n";
    for (const std::string &line : object.vertexLines) out += line + "\n";
    for (const std::uint64_t bits : texcoordOrder) {
        const auto text = object.texcoordText.find(bits);
        if (text != object.texcoordText.end()) {
            out += text->second + "\n";
        } else {
            UvValue value;
            std::memcpy(value.data(), &bits, sizeof bits);
            out += "vt " + formatFloat(value[0]) + " " + formatFloat(value[1]) + "\n";
        }
    }
    ObjObject::FaceContext current;
    for (PolygonIndex p = 0; p < edited.polygons.size(); ++p) {
        // The statements that change at this face, in the order the file had them.
        const ObjObject::FaceContext &context = object.faces[p];
        std::vector<int> changed;
        for (auto [wanted, now] : {std::pair{context.group, &current.group},
                                   std::pair{context.material, &current.material},
                                   std::pair{context.smoothing, &current.smoothing}}) {
            if (wanted != *now && wanted >= 0) changed.push_back(wanted);
            *now = wanted;
        }
        std::sort(changed.begin(), changed.end());
        for (int line : changed) out += object.statementLines[std::size_t(line)] + "\n";
        out += "f";
        const Polygon &polygon = edited.polygons[p];
        for (std::size_t c = 0; c < polygon.points.size(); ++c) {
            out += " " + std::to_string(polygon.points[c] + 1);
            if (!cornerTexcoords[p].empty()) out += "/" + std::to_string(cornerTexcoords[p][c] + 1);
        }
        out += "\n";
    }
    return out;
}

}  // namespace standin::tool
