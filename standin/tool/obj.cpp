#include "standin/tool/obj.h"

#include "standin/tool/errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace standin::tool {

namespace {

constexpr std::size_t MIN_FACE_CORNERS = 3;
// Warnings name this many kinds of statement not read; the others are counted.
constexpr std::size_t MAX_WARNED_KEYWORDS = 10;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Fills `words`, reused from statement to statement so that reading makes no allocation per line.
void wordsOf(std::string_view text, std::vector<std::string_view> &words) {
    words.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string atLine(std::size_t line, const std::string &text) {
    return "line " + std::to_string(line) + ": " + text;
}

std::string quoted(std::string_view word) { return "`" + std::string(word) + "`"; }

// One line of the text: its content [begin, end) and `next`, where the line after its line end
// ("\n", "\r\n" or "\r") begins.
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// The text's lines, one at a time: a line ends at \n, \r\n or \r, and the last one may end
// without any.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool next(TextLine &line) {
        if (start_ >= text_.size()) return false;
        std::size_t i = start_;
        while (i < text_.size() && text_[i] != '\n' && text_[i] != '\r') ++i;
        line.begin = start_;
        line.end = i;
        if (i < text_.size()) {
            if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
            ++i;
        }
        line.next = i;
        start_ = i;
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }  // of the line read last, from 1

private:
    std::string_view text_;
    std::size_t start_ = 0;
    std::size_t number_ = 0;
};

// A statement: its text (lines continued with `\` joined), its first line's number, and the
// bytes it takes, from its first line's start to its last line's end (line end excluded), and
// where the line after it begins.
struct Statement {
    std::size_t line = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    // A view into the file's text, or, for lines joined by `\`, into the reader's joined text
    // (valid until the next statement is read).
    std::string_view text;
    bool joined = false;
};

std::uint64_t valueBits(const UvValue &value) {
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, value.data(), sizeof bits);
    return bits;
}

// A number as std::from_chars reads it (a leading `+` allowed); an error naming the word when
// it is none. One too small for the type reads as the nearest the type holds (zero, say), as
// other readers take it; one too large is an error, and so are `inf` and `nan`, which no point
// or texture coordinate can be.
template <typename Number>
Number parseNumber(std::string_view word, std::size_t line) {
    std::string_view digits = word;
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') {
        digits.remove_prefix(1);
    }
    const char *const last = digits.data() + digits.size();
    Number value{};
    const auto [end, error] = std::from_chars(digits.data(), last, value);
    if (error == std::errc::result_out_of_range && end == last) {
        long double wide = 0;
        if (std::from_chars(digits.data(), last, wide).ec == std::errc() &&
            std::fabs(wide) <= std::numeric_limits<Number>::max()) {
            return Number(wide);
        }
        throw FormatError(atLine(line, quoted(word) + " is too large a number"));
    }
    if (error != std::errc() || end != last) {
        throw FormatError(atLine(line, quoted(word) + " is not a number"));
    }
    if (!std::isfinite(value)) {
        throw FormatError(atLine(line, quoted(word) + " is not a finite number"));
    }
    return value;
}

// The numbers of the statement's words after the keyword, at least `needed` of them, into
// `numbers` (reused).
template <typename Number>
void numbersOf(const std::vector<std::string_view> &words, std::size_t needed, const char *what,
               std::size_t line, std::vector<Number> &numbers) {
    if (words.size() - 1 < needed) {
        throw FormatError(atLine(line, std::string("a ") + what + " needs " +
                                           (needed == 3 ? "three numbers" : "a number") +
                                           "; this one has " + std::to_string(words.size() - 1)));
    }
    numbers.clear();
    for (std::size_t w = 1; w < words.size(); ++w) {
        numbers.push_back(parseNumber<Number>(words[w], line));
    }
}

// A face as read, before its indices can be checked against the whole file's counts.
struct PendingFace {
    std::size_t line = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    // The corner words, in the reader's list of them.
    std::size_t firstCorner = 0;
    std::size_t corners = 0;
    std::size_t verticesBefore = 0;
    std::size_t texcoordsBefore = 0;
    std::size_t normalsBefore = 0;
    Name material;
    Name group;
    Name object;
};

// The element, counted from 0, that the index `word` of corner `corner` names: k counts from the
// file's first element, -k back from the last one before the face.
std::int64_t resolveIndex(std::string_view word, std::size_t before, std::size_t total,
                          const char *kind, std::size_t corner, std::size_t line) {
    const std::string atCorner = "corner " + std::to_string(corner + 1);
    const bool relative = !word.empty() && word[0] == '-';
    const std::string_view digits = relative ? word.substr(1) : word;
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw FormatError(
            atLine(line, atCorner + ": " + quoted(word) + " is not a " + kind + " index"));
    }
    std::uint64_t value = 0;
    const bool fits =
        std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc();
    if (fits && value == 0) {
        throw FormatError(
            atLine(line, atCorner + " refers to " + kind + " 0, but OBJ counts them from 1"));
    }
    if (relative) {
        if (!fits || value > before) {
            throw FormatError(atLine(line, atCorner + " refers to " + kind + " " +
                                               std::string(word) + ", but only " +
                                               std::to_string(before) + " precede it"));
        }
        return std::int64_t(before - value);
    }
    if (!fits || value > total) {
        throw FormatError(atLine(line, atCorner + " refers to " + kind + " " + std::string(word) +
                                           ", but the file has " + std::to_string(total)));
    }
    return std::int64_t(value - 1);
}

// Corner `corner` of a face: v, v/vt, v//vn or v/vt/vn.
ObjObject::Corner readCorner(const PendingFace &face, std::string_view word, std::size_t corner,
                             std::size_t vertices, std::size_t texcoords, std::size_t normals) {
    const std::size_t line = face.line;
    // Up to three parts, v/vt/vn; a fourth is counted only to be refused.
    std::array<std::string_view, 3> parts;
    std::size_t partCount = 0;
    std::size_t start = 0;
    for (std::size_t slash = word.find('/'); slash != std::string_view::npos && partCount < 3;
         slash = word.find('/', start)) {
        parts[partCount++] = word.substr(start, slash - start);
        start = slash + 1;
    }
    if (partCount < 3) {
        parts[partCount++] = word.substr(start);
    } else {
        ++partCount;
    }
    if (partCount > 3 || parts[0].empty() || (partCount == 2 && parts[1].empty()) ||
        (partCount == 3 && parts[2].empty())) {
        throw FormatError(atLine(line, "corner " + std::to_string(corner + 1) + " " + quoted(word) +
                                           " is not v, v/vt, v//vn or v/vt/vn"));
    }
    ObjObject::Corner read;
    read.vertex =
        PointIndex(resolveIndex(parts[0], face.verticesBefore, vertices, "vertex", corner, line));
    if (partCount > 1 && !parts[1].empty()) {
        read.texcoord = ObjObject::Index(resolveIndex(parts[1], face.texcoordsBefore, texcoords,
                                                      "texture coordinate", corner, line));
    }
    if (partCount > 2) {
        read.normal = ObjObject::Index(
            resolveIndex(parts[2], face.normalsBefore, normals, "normal", corner, line));
    }
    return read;
}

// The texture coordinates of each point's textured corners, in face order: point p's are
// [first[p], first[p + 1]) of `texcoords`. Built by counting, so that a point with a corner in
// each of many faces (the middle of a fan) costs no more than as many points would.
struct CornersByPoint {
    std::vector<std::size_t> first;
    std::vector<ObjObject::Index> texcoords;
};

CornersByPoint texturedCornersByPoint(std::span<const ObjObject::Corner> corners,
                                      std::size_t pointCount) {
    CornersByPoint byPoint;
    byPoint.first.assign(pointCount + 1, 0);
    for (const ObjObject::Corner &corner : corners) {
        if (corner.texcoord != ObjObject::NO_INDEX) ++byPoint.first[corner.vertex + 1];
    }
    for (std::size_t p = 0; p < pointCount; ++p) byPoint.first[p + 1] += byPoint.first[p];
    byPoint.texcoords.resize(byPoint.first[pointCount]);
    std::vector<std::size_t> filled(byPoint.first.begin(), byPoint.first.end() - 1);
    for (const ObjObject::Corner &corner : corners) {
        if (corner.texcoord == ObjObject::NO_INDEX) continue;
        byPoint.texcoords[filled[corner.vertex]++] = corner.texcoord;
    }
    return byPoint;
}

// Each point's per-point value: the value most of its textured corners use, the first met of
// them on a tie; none for a point that no textured corner uses. Linear in the corners.
std::vector<std::optional<UvValue>> mostUsedValues(std::span<const ObjObject::Corner> corners,
                                                   const std::vector<UvValue> &texcoords,
                                                   std::size_t pointCount) {
    // Texture coordinates of equal values, by their bits, share one value number.
    std::vector<std::size_t> valueOf(texcoords.size());
    std::vector<UvValue> values;
    {
        std::unordered_map<std::uint64_t, std::size_t> numberOf;
        numberOf.reserve(texcoords.size());
        for (std::size_t t = 0; t < texcoords.size(); ++t) {
            const auto [at, added] = numberOf.emplace(valueBits(texcoords[t]), values.size());
            if (added) values.push_back(texcoords[t]);
            valueOf[t] = at->second;
        }
    }
    // The value numbers of each point's corners, in the order met.
    const CornersByPoint byPoint = texturedCornersByPoint(corners, pointCount);
    const std::vector<std::size_t> &first = byPoint.first;
    std::vector<std::size_t> used(byPoint.texcoords.size());
    for (std::size_t k = 0; k < used.size(); ++k) {
        used[k] = valueOf[std::size_t(byPoint.texcoords[k])];
    }

    std::vector<std::optional<UvValue>> mostUsed(pointCount);
    std::vector<std::size_t> count(values.size(), 0);  // zero again after each point
    for (std::size_t p = 0; p < pointCount; ++p) {
        const auto begin = used.begin() + std::ptrdiff_t(first[p]);
        const auto end = used.begin() + std::ptrdiff_t(first[p + 1]);
        std::size_t most = 0;
        for (auto v = begin; v != end; ++v) most = std::max(most, ++count[*v]);
        const auto winner =
            std::find_if(begin, end, [&](std::size_t v) { return count[v] == most; });
        if (winner != end) mostUsed[p] = values[*winner];
        for (auto v = begin; v != end; ++v) count[*v] = 0;
    }
    return mostUsed;
}

// The statements of keywords the reader does not read, by keyword in the order first met.
struct UnreadStatements {
    struct Kind {
        std::string keyword;
        std::size_t firstLine = 0;
        std::size_t lines = 0;
    };
    std::vector<Kind> kinds;
    // Where each keyword is in `kinds`, so that a file of many keywords costs no more than
    // one of many lines.
    std::unordered_map<std::string, std::size_t> kindOf;

    void add(std::string_view keyword, std::size_t line) {
        const auto [at, added] = kindOf.emplace(std::string(keyword), kinds.size());
        if (added) {
            kinds.push_back({std::string(keyword), line, 1});
        } else {
            ++kinds[at->second].lines;
        }
    }

    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < kinds.size() && k < MAX_WARNED_KEYWORDS; ++k) {
            const Kind &kind = kinds[k];
            out.push_back(
                atLine(kind.firstLine,
                       quoted(kind.keyword) + " is a statement the tool does not read; " +
                           (kind.lines == 1 ? "the line is"
                                            : "its " + std::to_string(kind.lines) + " lines are") +
                           " written back as " + (kind.lines == 1 ? "it is" : "they are")));
        }
        if (kinds.size() > MAX_WARNED_KEYWORDS) {
            out.push_back(std::to_string(kinds.size() - MAX_WARNED_KEYWORDS) +
                          " more kinds of statement the tool does not read, written back as they "
                          "are");
        }
        return out;
    }
};

// A keyword is printable text; anything else means the file is no OBJ text at all.
void requireTextKeyword(std::string_view keyword, std::size_t line) {
    for (char c : keyword) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7e) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", unsigned(byte));
            throw FormatError(atLine(line, std::string("not a statement of text (byte ") + hex +
                                               " in its first word); is this an OBJ file?"));
        }
    }
}

// The statements of the text, one at a time: lines that end in `\` joined to the next (comments
// excepted), blank and comment lines left out.
class StatementReader {
public:
    explicit StatementReader(std::string_view text) : text_(text), lines_(text) {}

    bool next(Statement &statement) {
        TextLine line;
        while (lines_.next(line)) {
            statement.line = lines_.number();
            statement.begin = line.begin;
            std::string_view content(text_.data() + line.begin, line.end - line.begin);
            // A byte order mark, as some editors write, is no part of the first statement.
            if (statement.line == 1 && content.starts_with("\xEF\xBB\xBF")) {
                content.remove_prefix(3);
                statement.begin += 3;
            }
            const std::size_t first = content.find_first_not_of(" \t");
            if (first == std::string_view::npos || content[first] == '#') continue;
            statement.joined = content.back() == '\\';
            if (statement.joined) {
                joined_.assign(content);
                while (!joined_.empty() && joined_.back() == '\\') {
                    joined_.pop_back();
                    TextLine more;
                    if (!lines_.next(more)) break;
                    line = more;
                    joined_.append(text_.substr(line.begin, line.end - line.begin));
                }
                // A `\` joined to nothing, or only to blank lines, leaves no statement to read.
                if (joined_.find_first_not_of(" \t") == std::string::npos) continue;
                content = joined_;
            }
            statement.text = content;
            statement.end = line.end;
            statement.next = line.next;
            return true;
        }
        return false;
    }

private:
    std::string_view text_;
    LineReader lines_;
    std::string joined_;
};

}  // namespace

ObjObject readObj(std::string text) {
    ObjObject object;
    object.text = std::move(text);
    {
        TextLine first;
        if (LineReader(object.text).next(first) && first.next > first.end) {
            object.lineEnd = object.text.substr(first.end, first.next - first.end);
        }
    }

    Mesh &mesh = object.mesh;
    std::vector<PendingFace> pending;
    std::size_t normals = 0;
    Name material, group, objectName;
    UnreadStatements unread;
    // The corner words of every face: views into the text, or into a kept copy of a statement
    // of joined lines.
    std::vector<std::string_view> cornerWords;
    std::deque<std::string> joinedFaces;
    std::vector<std::string_view> words;
    std::vector<double> coordinates;
    std::vector<float> uv;
    StatementReader statements(object.text);
    Statement statement;
    while (statements.next(statement)) {
        wordsOf(statement.text, words);
        const std::string_view keyword = words[0];
        const std::size_t line = statement.line;
        const auto rest = [&] {
            std::string_view after(statement.text);
            after.remove_prefix(std::size_t(keyword.data() - statement.text.data()) +
                                keyword.size());
            return trimmed(after);
        };
        if (keyword == "v") {
            numbersOf(words, 3, "vertex (v)", line, coordinates);
            mesh.points.push_back({{coordinates[0], coordinates[1], coordinates[2]}});
        } else if (keyword == "vt") {
            numbersOf(words, 1, "texture coordinate (vt)", line, uv);
            object.texcoords.push_back({uv[0], uv.size() > 1 ? uv[1] : 0.0f});
            object.afterTexcoords = statement.next;
            object.lastTexcoordEnded = statement.next > statement.end;
        } else if (keyword == "vn") {
            numbersOf(words, 3, "normal (vn)", line, coordinates);
            ++normals;
        } else if (keyword == "f") {
            if (words.size() - 1 < MIN_FACE_CORNERS) {
                throw FormatError(atLine(line, "a face needs at least 3 corners; this one has " +
                                                   std::to_string(words.size() - 1)));
            }
            PendingFace face;
            // The joined text goes with the next statement; the face keeps a copy.
            if (statement.joined) wordsOf(joinedFaces.emplace_back(statement.text), words);
            face.firstCorner = cornerWords.size();
            face.corners = words.size() - 1;
            cornerWords.insert(cornerWords.end(), words.begin() + 1, words.end());
            face.verticesBefore = mesh.points.size();
            face.texcoordsBefore = object.texcoords.size();
            face.normalsBefore = normals;
            face.material = material;
            face.group = group;
            face.object = objectName;
            face.line = line;
            face.begin = statement.begin;
            face.end = statement.end;
            pending.push_back(std::move(face));
        } else if (keyword == "l" || keyword == "p") {
            throw FormatError(atLine(line, std::string(keyword == "l" ? "line" : "point") +
                                               " elements (" + std::string(keyword) +
                                               ") are not carried; only faces are"));
        } else if (keyword == "usemtl") {
            material = Name(rest());
        } else if (keyword == "g") {
            // The names of a face in several groups, as one name.
            std::string names;
            for (std::size_t w = 1; w < words.size(); ++w) {
                names += (w > 1 ? " " : "") + std::string(words[w]);
            }
            group = Name(names);
        } else if (keyword == "o") {
            objectName = Name(rest());
        } else if (keyword != "s" && keyword != "mtllib") {
            requireTextKeyword(keyword, line);
            unread.add(keyword, line);
        }
    }
    if (pending.empty()) {
        // Faces under a keyword the reader does not know (`F`, say) are worth pointing at.
        throw FormatError("no faces (f lines): the object has no polygons to spin" +
                          (unread.kinds.empty()
                               ? std::string()
                               : "; of the statements not read, the first is " +
                                     quoted(unread.kinds[0].keyword) + " at line " +
                                     std::to_string(unread.kinds[0].firstLine)));
    }

    const std::size_t vertexCount = mesh.points.size();
    const std::size_t texcoordCount = object.texcoords.size();
    for (const auto &[kind, count] : {std::pair{"vertices", vertexCount},
                                      {"texture coordinates", texcoordCount},
                                      {"normals", normals}}) {
        if (count > ObjObject::MAX_ELEMENTS) {
            throw FormatError("the file has " + std::to_string(count) + " " + kind +
                              ", more than the tool holds");
        }
    }
    object.faces.reserve(pending.size());
    object.corners.reserve(cornerWords.size());
    mesh.polygons.reserve(pending.size());
    for (const PendingFace &read : pending) {
        ObjObject::Face face;
        face.line = read.line;
        face.begin = read.begin;
        face.end = read.end;
        Polygon polygon;
        polygon.surface = read.material;
        polygon.part = read.group;
        polygon.group = read.group;
        polygon.object = read.object;
        std::size_t textured = 0;
        face.firstCorner = object.corners.size();
        face.cornerCount = std::uint32_t(read.corners);
        polygon.points.reserve(read.corners);
        for (std::size_t c = 0; c < read.corners; ++c) {
            const ObjObject::Corner corner = readCorner(read, cornerWords[read.firstCorner + c], c,
                                                        vertexCount, texcoordCount, normals);
            polygon.points.push_back(corner.vertex);
            if (corner.texcoord != ObjObject::NO_INDEX) ++textured;
            object.corners.push_back(corner);
        }
        face.hasTexcoords = textured != 0;
        if (textured != 0 && textured != read.corners) {
            throw FormatError(
                atLine(face.line, "some corners have texture coordinates and some have none"));
        }
        object.faces.push_back(std::move(face));
        mesh.polygons.push_back(std::move(polygon));
    }

    if (texcoordCount > 0) {
        UvMap map;
        map.name = OBJ_UV_MAP_NAME;
        const std::vector<std::optional<UvValue>> mostUsed =
            mostUsedValues(object.corners, object.texcoords, vertexCount);
        for (PointIndex p = 0; p < vertexCount; ++p) {
            if (mostUsed[p]) map.perPoint.emplace(p, *mostUsed[p]);
        }
        // A face that names a point twice holds one value for it: its first corner's, whatever
        // the other corners of the point hold, so that the value does not hang on the tally of
        // other faces (which a spin changes).
        constexpr PolygonIndex NO_FACE = ~PolygonIndex{0};
        std::vector<PolygonIndex> lastFaceOfPoint(vertexCount, NO_FACE);
        std::vector<std::pair<PointInPolygon, UvValue>> ownValues;
        for (PolygonIndex p = 0; p < mesh.polygons.size(); ++p) {
            for (const ObjObject::Corner &corner : object.cornersOf(object.faces[p])) {
                if (corner.texcoord == ObjObject::NO_INDEX) continue;
                if (lastFaceOfPoint[corner.vertex] == p) continue;
                lastFaceOfPoint[corner.vertex] = p;
                const UvValue &value = object.texcoords[std::size_t(corner.texcoord)];
                if (valueBits(value) != valueBits(*mostUsed[corner.vertex])) {
                    ownValues.emplace_back(PointInPolygon{corner.vertex, p}, value);
                }
            }
        }
        map.perPolygon = FlatMap<PointInPolygon, UvValue>::fromAssignments(std::move(ownValues));
        mesh.uvMaps.push_back(std::move(map));
    }
    object.warnings = unread.warnings();
    return object;
}

namespace {

// What the file says of each point, for the corners that writing makes anew.
class PointsInFile {
public:
    static constexpr ObjObject::Index SEVERAL = ObjObject::NO_INDEX - 1;
    // The one normal of all its corners, NO_INDEX or SEVERAL.
    std::vector<ObjObject::Index> normal;

    explicit PointsInFile(const ObjObject &object)
        : normal(object.mesh.points.size(), ObjObject::NO_INDEX) {
        std::vector<bool> seen(object.mesh.points.size(), false);
        for (const ObjObject::Corner &corner : object.corners) {
            if (!seen[corner.vertex]) {
                normal[corner.vertex] = corner.normal;
                seen[corner.vertex] = true;
            } else if (normal[corner.vertex] != corner.normal) {
                normal[corner.vertex] = SEVERAL;
            }
        }
        CornersByPoint byPoint = texturedCornersByPoint(object.corners, object.mesh.points.size());
        first_ = std::move(byPoint.first);
        uses_.resize(byPoint.texcoords.size());
        for (std::size_t k = 0; k < uses_.size(); ++k) {
            const ObjObject::Index t = byPoint.texcoords[k];
            uses_[k] = {valueBits(object.texcoords[std::size_t(t)]), t};
        }
        // By value within each point, the first met in face order first among equal values.
        for (std::size_t p = 0; p + 1 < first_.size(); ++p) {
            std::stable_sort(uses_.begin() + std::ptrdiff_t(first_[p]),
                             uses_.begin() + std::ptrdiff_t(first_[p + 1]), byValue);
        }
    }

    // The first `vt` of the value that the point's corners use, NO_INDEX when none uses it.
    ObjObject::Index texcoordOf(PointIndex point, std::uint64_t bits) const {
        const auto begin = uses_.begin() + std::ptrdiff_t(first_[point]);
        const auto end = uses_.begin() + std::ptrdiff_t(first_[point + 1]);
        const auto found = std::lower_bound(begin, end, ValueUse{bits, 0}, byValue);
        return found != end && found->bits == bits ? found->texcoord : ObjObject::NO_INDEX;
    }

private:
    struct ValueUse {
        std::uint64_t bits = 0;
        ObjObject::Index texcoord = 0;
    };
    static bool byValue(const ValueUse &a, const ValueUse &b) { return a.bits < b.bits; }

    // Point p's textured corners are [first_[p], first_[p + 1]) of uses_.
    std::vector<std::size_t> first_;
    std::vector<ValueUse> uses_;
};

// The `vt` lines of the output: the file's, and those that values it lacks need.
class TexcoordList {
public:
    explicit TexcoordList(const ObjObject &object) : object_(object) {}

    // The `vt` for `value` at a corner of `point`: the one the corner had, or else one the
    // point uses elsewhere, or else the file's first of that value, or else a new one.
    ObjObject::Index indexFor(const UvValue &value, const ObjObject::Corner *before,
                              PointIndex point, const PointsInFile &points) {
        const std::uint64_t bits = valueBits(value);
        if (before && before->texcoord != ObjObject::NO_INDEX &&
            valueBits(object_.texcoords[std::size_t(before->texcoord)]) == bits) {
            return before->texcoord;
        }
        if (const ObjObject::Index used = points.texcoordOf(point, bits);
            used != ObjObject::NO_INDEX) {
            return used;
        }
        if (const ObjObject::Index inFile = firstInFile(bits); inFile != ObjObject::NO_INDEX) {
            return inFile;
        }
        const std::size_t next = object_.texcoords.size() + added_.size();
        if (next > ObjObject::MAX_ELEMENTS) {
            throw FormatError("the edit needs more texture coordinates than the tool holds");
        }
        const auto [found, added] = addedIndex_.emplace(bits, ObjObject::Index(next));
        if (added) added_.push_back(value);
        return found->second;
    }

    // The `vt` lines to add after the file's last one.
    std::string addedLines() const {
        std::string out;
        if (added_.empty()) return out;
        if (!object_.lastTexcoordEnded) out += object_.lineEnd;
        for (const UvValue &value : added_) {
            char buffer[64];
            char *end = buffer;
            end = std::to_chars(end, buffer + sizeof buffer, value[0]).ptr;
            *end++ = ' ';
            end = std::to_chars(end, buffer + sizeof buffer, value[1]).ptr;
            out += "vt " + std::string(buffer, end) + object_.lineEnd;
        }
        return out;
    }

private:
    // The file's first `vt` of the value, NO_INDEX when it has none. The table of values is
    // made when first needed: most edits find every value at the points themselves.
    ObjObject::Index firstInFile(std::uint64_t bits) {
        if (firstWithValue_.empty() && !object_.texcoords.empty()) {
            firstWithValue_.reserve(object_.texcoords.size());
            for (std::size_t t = 0; t < object_.texcoords.size(); ++t) {
                firstWithValue_.emplace_back(valueBits(object_.texcoords[t]), ObjObject::Index(t));
            }
            std::sort(firstWithValue_.begin(), firstWithValue_.end());
            const auto sameValue = [](const auto &a, const auto &b) { return a.first == b.first; };
            firstWithValue_.erase(
                std::unique(firstWithValue_.begin(), firstWithValue_.end(), sameValue),
                firstWithValue_.end());
        }
        const auto found =
            std::lower_bound(firstWithValue_.begin(), firstWithValue_.end(), bits,
                             [](const std::pair<std::uint64_t, ObjObject::Index> &entry,
                                std::uint64_t wanted) { return entry.first < wanted; });
        return found != firstWithValue_.end() && found->first == bits ? found->second
                                                                      : ObjObject::NO_INDEX;
    }

    const ObjObject &object_;
    // (value bits, the file's first `vt` of it), sorted by value.
    std::vector<std::pair<std::uint64_t, ObjObject::Index>> firstWithValue_;
    std::unordered_map<std::uint64_t, ObjObject::Index> addedIndex_;  // the new values' `vt`
    std::vector<UvValue> added_;
};

// A point that the face names at two corners of different texture coordinate values, if any.
// The mesh holds one value per point of a polygon, so a spun face cannot keep both.
std::optional<PointIndex> pointOfTwoValues(const ObjObject &object, const ObjObject::Face &face) {
    std::vector<std::pair<PointIndex, std::uint64_t>> values;
    for (const ObjObject::Corner &corner : object.cornersOf(face)) {
        values.emplace_back(corner.vertex,
                            valueBits(object.texcoords[std::size_t(corner.texcoord)]));
    }
    std::sort(values.begin(), values.end());
    for (std::size_t k = 1; k < values.size(); ++k) {
        if (values[k].first == values[k - 1].first && values[k].second != values[k - 1].second) {
            return values[k].first;
        }
    }
    return std::nullopt;
}

void appendNumber(std::string &out, std::uint64_t number) {
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), number);
    out.append(digits, written.ptr);
}

// Appends the face's statement to `out`.
void appendFaceText(std::string &out, std::span<const ObjObject::Corner> corners) {
    out += 'f';
    for (const ObjObject::Corner &corner : corners) {
        out += ' ';
        appendNumber(out, std::uint64_t(corner.vertex) + 1);
        if (corner.texcoord != ObjObject::NO_INDEX) {
            out += '/';
            appendNumber(out, std::uint64_t(corner.texcoord) + 1);
        }
        if (corner.normal != ObjObject::NO_INDEX) {
            out += corner.texcoord != ObjObject::NO_INDEX ? "/" : "//";
            appendNumber(out, std::uint64_t(corner.normal) + 1);
        }
    }
}

}  // namespace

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
    const PointsInFile points(object);
    TexcoordList texcoords(object);

    // The faces written anew: the (begin, end) of the file's text that each replaces, in file
    // order, and where its text stands in `written`, which holds them all.
    struct Replacement {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t textBegin = 0;
        std::size_t textEnd = 0;
    };
    std::vector<Replacement> replacements;
    std::string written;
    std::vector<ObjObject::Corner> corners;  // of the face being written, reused
    for (PolygonIndex p = 0; p < edited.polygons.size(); ++p) {
        const Polygon &polygon = edited.polygons[p];
        if (polygon.points.size() < MIN_FACE_CORNERS) {
            throw FormatError("polygon " + std::to_string(p) + " has " +
                              std::to_string(polygon.points.size()) +
                              " points; an OBJ face needs at least 3");
        }
        requireExistingPoints(edited, p);
        const ObjObject::Face &face = object.faces[p];
        if (map && !face.textured()) {
            for (PointIndex point : polygon.points) {
                if (map->perPolygon.count({point, p})) {
                    throw FormatError("polygon " + std::to_string(p) +
                                      " has no texture "
                                      "coordinates in the file but received a UV value");
                }
            }
        }
        // A face of the same points keeps its corners in place; a spun face finds each point's
        // corner of before by the point.
        const bool samePoints = polygon.points == original.polygons[p].points;
        if (map && face.textured() && !samePoints) {
            if (const auto point = pointOfTwoValues(object, face)) {
                throw FormatError("polygon " + std::to_string(p) + " (line " +
                                  std::to_string(face.line) + ") names point " +
                                  std::to_string(*point) +
                                  " at two corners of different texture coordinates; spun, "
                                  "an OBJ face cannot keep both");
            }
        }
        const std::span<const ObjObject::Corner> fileCorners = object.cornersOf(face);
        corners.clear();
        bool everyNormal = true;
        bool anyNewPoint = false;
        for (std::size_t c = 0; c < polygon.points.size(); ++c) {
            const PointIndex point = polygon.points[c];
            ObjObject::Corner corner;
            corner.vertex = point;
            const auto before =
                samePoints
                    ? fileCorners.begin() + std::ptrdiff_t(c)
                    : std::find_if(fileCorners.begin(), fileCorners.end(),
                                   [&](const ObjObject::Corner &k) { return k.vertex == point; });
            const ObjObject::Corner *was = before == fileCorners.end() ? nullptr : &*before;
            if (!was) anyNewPoint = true;
            if (map && face.textured()) {
                // The per-polygon value applies to the face's own points only, so it is looked
                // up for the points the face has now.
                const auto own = map->perPolygon.find({point, p});
                const auto shared = map->perPoint.find(point);
                if (own == map->perPolygon.end() && shared == map->perPoint.end()) {
                    throw FormatError("polygon " + std::to_string(p) + " has point " +
                                      std::to_string(point) +
                                      " without a UV value among points "
                                      "that have one; an OBJ face cannot hold that");
                }
                // A face that names a point at corners of different values holds only one of
                // them in the mesh: where the edit left the face and its value alone, each
                // corner keeps the file's texture coordinate.
                const auto read = original.uvMaps[0].perPolygon.find({point, p});
                const bool readHere = read != original.uvMaps[0].perPolygon.end();
                const bool valueKept =
                    own == map->perPolygon.end()
                        ? !readHere
                        : readHere && valueBits(read->second) == valueBits(own->second);
                corner.texcoord =
                    samePoints && valueKept
                        ? was->texcoord
                        : texcoords.indexFor(
                              own != map->perPolygon.end() ? own->second : shared->second, was,
                              point, points);
            }
            corner.normal = was ? was->normal : points.normal[point];
            if (corner.normal == ObjObject::NO_INDEX || corner.normal == PointsInFile::SEVERAL) {
                everyNormal = false;
            }
            corners.push_back(corner);
        }
        if (anyNewPoint && !everyNormal) {
            for (ObjObject::Corner &corner : corners) corner.normal = ObjObject::NO_INDEX;
        }
        if (std::equal(corners.begin(), corners.end(), fileCorners.begin(), fileCorners.end()))
            continue;
        const std::size_t textBegin = written.size();
        appendFaceText(written, corners);
        replacements.push_back({face.begin, face.end, textBegin, written.size()});
    }
    if (const std::string lines = texcoords.addedLines(); !lines.empty()) {
        // New `vt` lines go before a face that begins where they do.
        const auto before = std::find_if(
            replacements.begin(), replacements.end(),
            [&](const Replacement &face) { return face.begin >= object.afterTexcoords; });
        const std::size_t textBegin = written.size();
        written += lines;
        replacements.insert(
            before, {object.afterTexcoords, object.afterTexcoords, textBegin, written.size()});
    }

    // Reserved whole, so that the output (longer than the input where faces got absolute
    // indices) is not copied into one twice its size while the input is still held.
    std::size_t outSize = object.text.size() + written.size();
    for (const Replacement &replacement : replacements) {
        outSize -= replacement.end - replacement.begin;
    }
    std::string out;
    out.reserve(outSize);
    std::size_t copied = 0;
    for (const Replacement &replacement : replacements) {
        out.append(object.text, copied, replacement.begin - copied);
        out.append(written, replacement.textBegin, replacement.textEnd - replacement.textBegin);
        copied = replacement.end;
    }
    out.append(object.text, copied);
    return out;
}

}  // namespace standin::tool
