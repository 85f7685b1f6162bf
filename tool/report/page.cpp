/*
 * Packs an edit's two meshes and its report into one HTML string. The mesh data becomes byte
 * arrays, mostly varints, each deflated and base64-encoded into its own script element, while the
 * counts, names and warnings go into a JSON object beside them. Data runs one way: the walks over
 * the polygons fill the arrays and the counts, the counts go into the JSON, and at the end all the
 * texts are put into the template in a fixed order.
 */
#include "tool/report/page.h"

#include "tool/report/page_assets.h"
#include "tool/wording.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace tolvanex {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the page reads its points as little-endian float32, as they are in memory here");

using Bytes = std::vector<std::uint8_t>;

// zlib's level: the arrays of a large object deflate to a third at the fastest level already.
constexpr int PAGE_DEFLATE_LEVEL = 1;

// Seven bits go into each byte, lowest first, and the top bit says that another byte follows: 300
// becomes AC 02. Zero still takes one byte, so every number leaves a trace for the reader to
// count.
void appendVarint(Bytes &out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(std::uint8_t(value));
}

// Point indices, each as the zigzag of its difference from the one before, so that the small
// steps of neighbouring points take one or two bytes whichever way they go.
class CornerWriter {
public:
    // Both indices are widened to signed 64 bits before the subtraction, so that a step back is
    // negative instead of wrapping. Steps forward give even numbers and steps back odd ones: the
    // points 5, 7, 6 have differences 5, 2, -1 and are written as 10, 4, 1.
    void add(PointIndex point) {
        const std::int64_t difference = std::int64_t(point) - std::int64_t(previous_);
        appendVarint(bytes, difference >= 0 ? std::uint64_t(difference) * 2
                                            : std::uint64_t(-difference) * 2 - 1);
        previous_ = point;
    }
    Bytes bytes;

private:
    // The first point is written as its difference from 0. Later differences run on across polygon
    // and edge boundaries, so one writer must serve exactly one array, and a reader has to decode
    // from the array's start.
    PointIndex previous_ = 0;
};

// Ascending numbers, each as its difference from the one before.
Bytes ascending(const std::vector<PolygonIndex> &values) {
    Bytes bytes;
    PolygonIndex previous = 0;
    for (PolygonIndex value : values) {
        // The values must not descend, since a negative difference would turn into a huge unsigned
        // number. The list 3, 4, 9 is written as 3, 1, 5.
        appendVarint(bytes, value - previous);
        previous = value;
    }
    return bytes;
}

// Coordinates are narrowed from double to float, 12 bytes a point in mesh order, so that point i
// starts at byte 12 * i and the corner indices can refer to it directly.
Bytes pointBytes(const Mesh &mesh) {
    std::vector<float> coordinates;
    coordinates.reserve(mesh.points.size() * 3);
    for (const Point &point : mesh.points) {
        for (double value : point.position) coordinates.push_back(float(value));
    }
    Bytes bytes(coordinates.size() * sizeof(float));
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), coordinates.data(), bytes.size());
    return bytes;
}

// The edges that only one side has, as point pairs.
Bytes edgesOnlyHere(const SideEdges &side, std::size_t &count) {
    // A single writer takes both ends of each edge, so the second point is stored relative to the
    // first, and the next edge's first point relative to that second one.
    CornerWriter writer;
    count = 0;
    for (std::size_t e = 0; e < side.edges.size(); ++e) {
        if (!side.onlyHere[e]) continue;
        writer.add(side.edges[e].first);
        writer.add(side.edges[e].second);
        ++count;
    }
    // A member of a local object is not moved from by a plain return, so without std::move the
    // whole array would be copied.
    return std::move(writer.bytes);
}

void appendBase64(std::string &out, const Bytes &bytes) {
    // EVP_EncodeBlock writes 4 characters per 3 bytes and a terminating NUL; a block at a time
    // keeps the count within its int.
    constexpr std::size_t BLOCK = 3 * 1024 * 1024;
    // The size rounds up to whole groups of four characters plus the NUL: 4 bytes need 4 * 6 / 3 +
    // 1 = 9. The first block is the longest, so the buffer fits every later one too.
    std::string encoded(4 * (std::min(bytes.size(), BLOCK) + 2) / 3 + 1, '\0');
    // BLOCK is a multiple of 3, so only the last block can end in "=" padding and the pieces join
    // into one valid base64 text. Another block size could put padding in the middle.
    for (std::size_t at = 0; at < bytes.size(); at += BLOCK) {
        const std::size_t length = std::min(BLOCK, bytes.size() - at);
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()),
                                            bytes.data() + at, int(length));
        out.append(encoded.data(), std::size_t(written));
    }
}

// The bytes as a zlib stream, which the page inflates with the browser's DecompressionStream.
Bytes deflated(const Bytes &bytes) {
    // compressBound gives the worst-case size, so the output cannot run out of room. compress2
    // then sets size to the length it really used, and the resize below cuts the rest off.
    uLongf size = compressBound(uLong(bytes.size()));
    Bytes packed(size);
    if (compress2(packed.data(), &size, bytes.data(), uLong(bytes.size()), PAGE_DEFLATE_LEVEL) !=
        Z_OK) {
        throw std::bad_alloc();
    }
    packed.resize(size);
    return packed;
}

// The base64 alphabet has no "<", so the content cannot end its element early. An empty array gets
// an element too, holding a short zlib stream.
void appendArray(std::string &out, const char *id, const Bytes &bytes) {
    out += "<script type=\"application/octet-stream\" id=\"";
    out += id;
    out += "\">";
    appendBase64(out, deflated(bytes));
    out += "</script>\n";
}

// Each input character is replaced once, in a single pass, so the "&" of an inserted entity is not
// escaped again. Single quotes pass unchanged: the result suits element text and double-quoted
// attribute values.
std::string htmlEscaped(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// JSON that may stand inside a <script> element: no "<" that could begin "</script>" (it is
// only ever in strings, where \u003c means the same), and names that are not UTF-8 shown with
// replacement characters rather than refused.
std::string scriptJson(const nlohmann::json &json) {
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string safe;
    safe.reserve(text.size());
    for (char c : text) {
        if (c == '<') {
            safe += "\\u003c";
        } else {
            safe += c;
        }
    }
    return safe;
}

// These names are also the keys of kindWords in runJson, so a change here has to be made there as
// well.
const char *kindName(WarningKind kind) {
    switch (kind) {
        case WarningKind::RepeatedPolygon:
            return "repeated-polygon";
        case WarningKind::CrowdedEdge:
            return "crowded-edge";
        case WarningKind::PointTwice:
            return "point-twice";
    }
    return "";
}

std::string warningText(const MeshWarning &warning) {
    switch (warning.kind) {
        case WarningKind::RepeatedPolygon:
            return counted(warning.count, "polygon now repeats the points of another polygon",
                           "polygons now repeat the points of another polygon");
        case WarningKind::CrowdedEdge:
            return counted(warning.count, "edge is now an edge of more than two polygons",
                           "edges are now edges of more than two polygons");
        case WarningKind::PointTwice:
            return counted(warning.count, "polygon now names a point twice",
                           "polygons now name a point twice");
    }
    return "";
}

// Gives plain text such as: spin on cube.obj (OBJ, layer 1 "Body"), symmetry off. Names go in as
// they are, so the caller must escape the result before it enters the HTML.
std::string titleOf(const PageContent &content) {
    const RunReport &report = content.report;
    std::string layer = "layer " + std::to_string(report.layerNumber);
    if (!report.layerName.empty()) layer += " \"" + report.layerName + "\"";
    return report.command + " on " + content.fileName + " (" + report.form + ", " + layer +
           "), symmetry " + (report.symmetry ? "on" : "off");
}

// `warned` must be the list from warnedPolygonsOf, because listedLines is matched to it by
// position. The warnings and warningTexts arrays run parallel, in the report's order, which is
// also the order that numbers the tolvanex-warned-K elements.
nlohmann::json runJson(const PageContent &content, const std::vector<PolygonIndex> &warned,
                       const nlohmann::json &arrays) {
    const RunReport &report = content.report;
    nlohmann::json run;
    run["summary"] = content.summary;
    run["arrays"] = arrays;
    run["warnings"] = nlohmann::json::array();
    run["warningTexts"] = nlohmann::json::array();
    for (const MeshWarning &warning : report.warnings) {
        run["warnings"].push_back({{"kind", kindName(warning.kind)},
                                   {"count", warning.count},
                                   {"polygons", warning.polygons.size()}});
        run["warningTexts"].push_back(warningText(warning));
    }
    run["kindWords"] = {{"repeated-polygon", "repeats the points of another polygon"},
                        {"crowded-edge", "on an edge of more than two polygons"},
                        {"point-twice", "names a point twice"}};
    nlohmann::json listed = nlohmann::json::array();
    // With 2500 warned polygons, the 1000 with the lowest indices are listed.
    const std::size_t count = std::min(warned.size(), PAGE_LISTED_AT_MOST);
    for (std::size_t i = 0; i < count; ++i) {
        nlohmann::json entry = {{"polygon", warned[i]}};
        // Without a line number for this position, the entry has no "line" key at all.
        if (i < content.listedLines.size()) entry["line"] = content.listedLines[i];
        nlohmann::json kinds = nlohmann::json::array();
        for (const MeshWarning &warning : report.warnings) {
            // The search needs each warning's polygons in ascending order, as does their packing
            // by ascending(). A polygon found in two warnings stays one entry with two kinds.
            if (std::binary_search(warning.polygons.begin(), warning.polygons.end(), warned[i])) {
                kinds.push_back(kindName(warning.kind));
            }
        }
        entry["kinds"] = kinds;
        listed.push_back(entry);
    }
    run["listed"] = listed;
    return run;
}

// The template with its places filled, in the order they stand in it: the text of one place is
// never searched for the next.
std::string filled(const std::string &page,
                   const std::vector<std::pair<std::string_view, const std::string *>> &places) {
    std::size_t reserve = page.size();
    for (const auto &place : places) reserve += place.second->size();
    std::string out;
    out.reserve(reserve);
    std::size_t at = 0;
    for (const auto &[marker, text] : places) {
        const std::size_t found = page.find(marker, at);
        // A marker that is absent, or that stands before the previous one in the template, ends
        // here.
        if (found == std::string::npos)
            throw std::logic_error("the page template lacks its places");
        out.append(page, at, found - at);
        out += *text;
        at = found + marker.size();
    }
    out.append(page, at, std::string::npos);
    return out;
}

}  // namespace

// Duplicates become neighbours only through the sort, so it has to come before unique: warnings
// over 2, 5 and 5, 9 give 2, 5, 9.
std::vector<PolygonIndex> warnedPolygonsOf(const std::vector<MeshWarning> &warnings) {
    std::vector<PolygonIndex> warned;
    for (const MeshWarning &warning : warnings) {
        warned.insert(warned.end(), warning.polygons.begin(), warning.polygons.end());
    }
    std::sort(warned.begin(), warned.end());
    warned.erase(std::unique(warned.begin(), warned.end()), warned.end());
    return warned;
}

std::string drawPage(const PageContent &content) {
    const Mesh &before = content.before;
    const Mesh &after = content.after;
    // An edge spin keeps the polygons and their order: a polygon is matched by its index.
    // Sizes as runs, corners as steps: a grid of triangles is one run.
    Bytes sizes;
    std::size_t sizeRuns = 0;
    CornerWriter corners;
    // The inner loop accepts polygon p itself at least, so `end` moves past p and the outer loop,
    // which has no step of its own, advances. Sizes 3, 3, 4 give the runs (3, 2) and (4, 1).
    for (std::size_t p = 0; p < after.polygons.size();) {
        const std::size_t size = after.polygons[p].points.size();
        std::size_t end = p;
        while (end < after.polygons.size() && after.polygons[end].points.size() == size) {
            for (PointIndex point : after.polygons[end].points) corners.add(point);
            ++end;
        }
        appendVarint(sizes, size);
        appendVarint(sizes, end - p);
        ++sizeRuns;
        p = end;
    }

    std::vector<PolygonIndex> changed;
    Bytes changedSizes;
    CornerWriter changedCorners;
    for (std::size_t p = 0; p < std::min(before.polygons.size(), after.polygons.size()); ++p) {
        const auto &was = before.polygons[p].points;
        // The lists are compared in order, so a polygon with the same points in another rotation
        // counts as changed.
        if (was == after.polygons[p].points) continue;
        changed.push_back(PolygonIndex(p));
        appendVarint(changedSizes, was.size());
        for (PointIndex point : was) changedCorners.add(point);
    }

    std::size_t spunEdges = 0;
    std::size_t removedEdges = 0;
    // These calls also set the edge counts, so they must run before `arrays` is built from them.
    const Bytes spun = edgesOnlyHere(content.edges.after, spunEdges);
    const Bytes removed = edgesOnlyHere(content.edges.before, removedEdges);
    const std::vector<PolygonIndex> warned = warnedPolygonsOf(content.report.warnings);

    const nlohmann::json arrays = {
        {"points", after.points.size()}, {"polygons", after.polygons.size()},
        {"sizeRuns", sizeRuns},          {"changed", changed.size()},
        {"spunEdges", spunEdges},        {"removedEdges", removedEdges}};

    std::string data;
    appendArray(data, "tolvanex-points", pointBytes(after));
    appendArray(data, "tolvanex-sizes", sizes);
    appendArray(data, "tolvanex-corners", corners.bytes);
    appendArray(data, "tolvanex-changed", ascending(changed));
    appendArray(data, "tolvanex-changed-sizes", changedSizes);
    appendArray(data, "tolvanex-changed-corners", changedCorners.bytes);
    appendArray(data, "tolvanex-spun", spun);
    appendArray(data, "tolvanex-removed", removed);
    for (std::size_t k = 0; k < content.report.warnings.size(); ++k) {
        // k is the warning's position in the report, which ties the element to the same entry of
        // the run's warnings.
        const std::string id = "tolvanex-warned-" + std::to_string(k);
        appendArray(data, id.c_str(), ascending(content.report.warnings[k].polygons));
    }

    std::string page;
    appendPageTemplate(page);
    std::string script;
    appendPageScript(script);
    const std::string title = htmlEscaped(titleOf(content));
    const std::string run = scriptJson(runJson(content, warned, arrays));
    // The list must follow the order of the markers in the template, with the title given once for
    // each of its two places. Title and run JSON have been escaped for their different contexts by
    // now.
    return filled(page, {{"@TITLE@", &title},
                         {"@TITLE@", &title},
                         {"@RUN@", &run},
                         {"@ARRAYS@", &data},
                         {"@SCRIPT@", &script}});
}

}  // namespace tolvanex
