#include "tool/forms/obj.h"

#include "tool/errors.h"
#include "tool/files/file_io.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>

namespace tolvanex {

// A face costs the reader this much per polygon of a large object.
static_assert(sizeof(ObjObject::Face) <= 24);

namespace {

constexpr std::size_t MIN_FACE_CORNERS = 3;
// Warnings name this many kinds of statement not read; the others are counted.
constexpr std::size_t MAX_WARNED_KEYWORDS = 10;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Compared byte by byte, which for the short keywords of OBJ costs less than a call of memcmp.
bool isKeyword(std::string_view word, std::string_view keyword) {
    return word.size() == keyword.size() && std::equal(word.begin(), word.end(), keyword.begin());
}

// Fills `words`, reused from statement to statement so that reading makes no allocation per line.
void wordsOf(std::string_view text, std::vector<std::string_view> &words) {
    words.clear();
    const char *at = text.data();
    const char *const end = at + text.size();
    while (at != end) {
        while (at != end && isBlank(*at)) ++at;
        const char *const start = at;
        while (at != end && !isBlank(*at)) ++at;
        if (at != start) words.emplace_back(start, std::size_t(at - start));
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
    explicit LineReader(std::string_view text)
        : text_(text), newline_(positionOf('\n')), carriageReturn_(positionOf('\r')) {}

    bool next(TextLine &line) {
        if (start_ >= text_.size()) return false;
        // The line ends at the next \n or \r, whichever comes first; each is looked for by
        // memchr, which looks at many bytes at once, and only once the line start passed it.
        if (newline_ < start_) newline_ = positionOf('\n');
        if (carriageReturn_ < start_) carriageReturn_ = positionOf('\r');
        std::size_t i = std::min(newline_, carriageReturn_);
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
    // Where the next `c` at or after the line start is, or the text's end.
    std::size_t positionOf(char c) const {
        if (start_ >= text_.size()) return text_.size();
        const void *found = std::memchr(text_.data() + start_, c, text_.size() - start_);
        return found ? std::size_t(static_cast<const char *>(found) - text_.data()) : text_.size();
    }

    std::string_view text_;
    std::size_t start_ = 0;
    std::size_t number_ = 0;
    // The next \n and \r found, valid while at or after the line start.
    std::size_t newline_ = 0;
    std::size_t carriageReturn_ = 0;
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

// How many elements of each kind precede a face: its relative indices count back from these.
struct ElementCounts {
    std::size_t vertices = 0;
    std::size_t texcoords = 0;
    std::size_t normals = 0;
};

// An index word: k counts from the file's first element, -k back from the last one before the
// face.
struct IndexWord {
    bool digitsOnly = false;  // after the `-` of a relative index; none is no index either
    bool relative = false;
    bool fits = false;  // in 64 bits
    std::uint64_t value = 0;
};

IndexWord indexWordOf(std::string_view word) {
    IndexWord read;
    read.relative = !word.empty() && word[0] == '-';
    const std::string_view digits = read.relative ? word.substr(1) : word;
    read.digitsOnly = !digits.empty();
    read.fits = true;
    constexpr std::uint64_t MOST = std::numeric_limits<std::uint64_t>::max();
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            read.digitsOnly = false;
            break;
        }
        const auto digit = std::uint64_t(c - '0');
        if (read.value > (MOST - digit) / 10) read.fits = false;
        read.value = read.value * 10 + digit;
    }
    return read;
}

// The element, counted from 0, that the index `word` of corner `corner` names; an error that
// says what is wrong when it names none.
std::int64_t resolveIndex(std::string_view word, std::size_t before, std::size_t total,
                          const char *kind, std::size_t corner, std::size_t line) {
    const std::string atCorner = "corner " + std::to_string(corner + 1);
    const IndexWord read = indexWordOf(word);
    if (!read.digitsOnly) {
        throw FormatError(
            atLine(line, atCorner + ": " + quoted(word) + " is not a " + kind + " index"));
    }
    if (read.fits && read.value == 0) {
        throw FormatError(
            atLine(line, atCorner + " refers to " + kind + " 0, but OBJ counts them from 1"));
    }
    if (read.relative) {
        if (!read.fits || read.value > before) {
            throw FormatError(atLine(line, atCorner + " refers to " + kind + " " +
                                               std::string(word) + ", but only " +
                                               std::to_string(before) + " precede it"));
        }
        return std::int64_t(before - read.value);
    }
    if (!read.fits || read.value > total) {
        throw FormatError(atLine(line, atCorner + " refers to " + kind + " " + std::string(word) +
                                           ", but the file has " + std::to_string(total)));
    }
    return std::int64_t(read.value - 1);
}

// The element that the index `word` names, as resolveIndex finds it, or NO_INDEX where that
// says the index is wrong. An absolute index is checked only against the most elements a file
// can have: the file's count is known once all of it is read.
ObjObject::Index resolveIndexQuietly(std::string_view word, std::size_t before) {
    const IndexWord read = indexWordOf(word);
    if (!read.digitsOnly || !read.fits || read.value == 0) return ObjObject::NO_INDEX;
    if (read.relative) {
        return read.value > before ? ObjObject::NO_INDEX : ObjObject::Index(before - read.value);
    }
    return read.value > ObjObject::MAX_ELEMENTS ? ObjObject::NO_INDEX
                                                : ObjObject::Index(read.value - 1);
}

// The parts of a corner word between its slashes, v, v/vt, v//vn or v/vt/vn: how many (1 to
// 3), or 0 when the word is none of those.
std::size_t cornerParts(std::string_view word, std::array<std::string_view, 3> &parts) {
    // Up to three parts; a fourth is counted only to be refused.
    std::size_t partCount = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '/') continue;
        if (partCount == 3) return 0;
        parts[partCount++] = word.substr(start, i - start);
        start = i + 1;
    }
    if (partCount == 3) return 0;
    parts[partCount++] = word.substr(start);
    if (parts[0].empty() || (partCount == 2 && parts[1].empty()) ||
        (partCount == 3 && parts[2].empty())) {
        return 0;
    }
    return partCount;
}

// Corner `corner` of the face at `line`; an error that says what is wrong with it.
ObjObject::Corner readCorner(std::string_view word, std::size_t corner, std::size_t line,
                             const ElementCounts &before, const ElementCounts &total) {
    std::array<std::string_view, 3> parts;
    const std::size_t partCount = cornerParts(word, parts);
    if (partCount == 0) {
        throw FormatError(atLine(line, "corner " + std::to_string(corner + 1) + " " + quoted(word) +
                                           " is not v, v/vt, v//vn or v/vt/vn"));
    }
    ObjObject::Corner read;
    read.vertex =
        PointIndex(resolveIndex(parts[0], before.vertices, total.vertices, "vertex", corner, line));
    if (partCount > 1 && !parts[1].empty()) {
        read.texcoord = ObjObject::Index(resolveIndex(parts[1], before.texcoords, total.texcoords,
                                                      "texture coordinate", corner, line));
    }
    if (partCount > 2) {
        read.normal = ObjObject::Index(
            resolveIndex(parts[2], before.normals, total.normals, "normal", corner, line));
    }
    return read;
}

// A corner as readCorner reads it, while the file is still being read: false where readCorner
// would find it wrong, or where an index names none of the most elements a file can have.
bool readCornerQuietly(std::string_view word, const ElementCounts &before,
                       ObjObject::Corner &read) {
    std::array<std::string_view, 3> parts;
    const std::size_t partCount = cornerParts(word, parts);
    if (partCount == 0) return false;
    read.vertex = resolveIndexQuietly(parts[0], before.vertices);
    if (read.vertex == ObjObject::NO_INDEX) return false;
    read.texcoord = ObjObject::NO_INDEX;
    if (partCount > 1 && !parts[1].empty()) {
        read.texcoord = resolveIndexQuietly(parts[1], before.texcoords);
        if (read.texcoord == ObjObject::NO_INDEX) return false;
    }
    read.normal = ObjObject::NO_INDEX;
    if (partCount > 2) {
        read.normal = resolveIndexQuietly(parts[2], before.normals);
        if (read.normal == ObjObject::NO_INDEX) return false;
    }
    return true;
}

// Each point's texture coordinates, tallied by passes over the corners: most points have one
// value at all their corners, and only the corners of the others are listed, so that a point
// with a corner in each of many faces (the middle of a fan) costs no more than as many points
// would.
struct PointTexcoords {
    // The `vt` of each point's first textured corner, NO_INDEX for a point without one.
    std::vector<ObjObject::Index> first;
    // Whether the point's corners have more than one value (by the bits of the value).
    std::vector<bool> several;
    // A textured corner of a point of several values.
    struct Use {
        std::uint64_t bits = 0;
        PointIndex point = 0;
        PolygonIndex polygon = 0;
    };
    // The corners of the points of several values: by point, in face order within each.
    std::vector<Use> uses;
};

PointTexcoords pointTexcoordsOf(const ObjObject &object) {
    const std::size_t pointCount = object.mesh.points.size();
    PointTexcoords tally;
    tally.first.assign(pointCount, ObjObject::NO_INDEX);
    tally.several.assign(pointCount, false);
    if (object.cornerTexcoords.empty()) return tally;
    // Calls `visit(point, texcoord, face)` for every textured corner, in file order.
    const auto forEachTextured = [&](const auto &visit) {
        std::size_t at = 0;
        for (PolygonIndex p = 0; p < object.faces.size(); ++p) {
            for (const PointIndex point : object.mesh.polygons[p].points) {
                const ObjObject::Index texcoord = object.cornerTexcoords[at++];
                if (texcoord != ObjObject::NO_INDEX) visit(point, texcoord, p);
            }
        }
    };
    forEachTextured([&](PointIndex point, ObjObject::Index texcoord, PolygonIndex) {
        ObjObject::Index &first = tally.first[point];
        if (first == ObjObject::NO_INDEX) {
            first = texcoord;
        } else if (texcoord != first && !tally.several[point] &&
                   valueBits(object.texcoords[texcoord]) != valueBits(object.texcoords[first])) {
            tally.several[point] = true;
        }
    });
    std::size_t severalCorners = 0;
    forEachTextured([&](PointIndex point, ObjObject::Index, PolygonIndex) {
        if (tally.several[point]) ++severalCorners;
    });
    tally.uses.reserve(severalCorners);
    forEachTextured([&](PointIndex point, ObjObject::Index texcoord, PolygonIndex p) {
        if (tally.several[point]) {
            tally.uses.push_back({valueBits(object.texcoords[texcoord]), point, p});
        }
    });
    // Listed in face order; a fan's middle, the only point of several values, is in point order
    // already.
    const auto byPoint = [](const auto &a, const auto &b) { return a.point < b.point; };
    if (!std::is_sorted(tally.uses.begin(), tally.uses.end(), byPoint)) {
        std::stable_sort(tally.uses.begin(), tally.uses.end(), byPoint);
    }
    return tally;
}

// The value most of the uses have, by its bits; the first of them on a tie.
std::uint64_t mostUsedBits(std::span<const PointTexcoords::Use> uses) {
    // Few corners, as a point on a seam has, are counted pairwise; many are sorted by value.
    constexpr std::size_t COUNTED_PAIRWISE = 32;
    std::uint64_t winner = uses.front().bits;
    std::size_t most = 0;
    if (uses.size() <= COUNTED_PAIRWISE) {
        for (const PointTexcoords::Use &use : uses) {
            const auto count =
                std::size_t(std::count_if(uses.begin(), uses.end(), [&](const auto &other) {
                    return other.bits == use.bits;
                }));
            if (count > most) {
                most = count;
                winner = use.bits;
            }
        }
        return winner;
    }
    // (bits, where first met), runs of one value in the order met.
    std::vector<std::pair<std::uint64_t, std::size_t>> values(uses.size());
    for (std::size_t k = 0; k < uses.size(); ++k) values[k] = {uses[k].bits, k};
    std::sort(values.begin(), values.end());
    std::size_t firstMet = 0;
    for (std::size_t run = 0; run < values.size();) {
        std::size_t end = run + 1;
        while (end < values.size() && values[end].first == values[run].first) ++end;
        if (end - run > most || (end - run == most && values[run].second < firstMet)) {
            most = end - run;
            firstMet = values[run].second;
            winner = values[run].first;
        }
        run = end;
    }
    return winner;
}

UvValue valueOfBits(std::uint64_t bits) {
    UvValue value;
    std::memcpy(value.data(), &bits, sizeof bits);
    return value;
}

// The UV map of the corners' texture coordinates. Each point's per-point value is the value most
// of its textured corners use, the first met of them on a tie. A face that names a point twice
// holds one value for it: its first corner's, whatever the other corners of the point hold, so
// that the value does not hang on the tally of other faces (which a spin changes); where that
// value is not the point's, it is the face's own.
UvMap texcoordMapOf(const ObjObject &object) {
    const PointTexcoords tally = pointTexcoordsOf(object);
    UvMap map;
    map.name = OBJ_UV_MAP_NAME;
    // The most used value of each point of several, in point order.
    std::vector<std::uint64_t> mostUsed;
    map.perPolygon.reserve(tally.uses.size());  // at most one value per corner listed
    for (std::size_t run = 0; run < tally.uses.size();) {
        std::size_t end = run + 1;
        while (end < tally.uses.size() && tally.uses[end].point == tally.uses[run].point) ++end;
        const std::span<const PointTexcoords::Use> uses(tally.uses.data() + run, end - run);
        const std::uint64_t pointBits = mostUsedBits(uses);
        mostUsed.push_back(pointBits);
        constexpr PolygonIndex NO_FACE = ~PolygonIndex{0};
        PolygonIndex lastFace = NO_FACE;
        for (const PointTexcoords::Use &use : uses) {
            if (use.polygon == lastFace) continue;
            lastFace = use.polygon;
            if (use.bits != pointBits) {
                // In key order: by point, and by face within each point.
                map.perPolygon.emplace({use.point, use.polygon}, valueOfBits(use.bits));
            }
        }
        run = end;
    }
    std::size_t valued = 0;
    for (ObjObject::Index first : tally.first) valued += first != ObjObject::NO_INDEX ? 1 : 0;
    map.perPoint.reserve(valued);
    auto nextMostUsed = mostUsed.begin();
    for (PointIndex p = 0; p < tally.first.size(); ++p) {
        if (tally.first[p] == ObjObject::NO_INDEX) continue;
        map.perPoint.emplace(
            p, tally.several[p] ? valueOfBits(*nextMostUsed++) : object.texcoords[tally.first[p]]);
    }
    return map;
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
            if (content.back() == '\\') {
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

// Room for the elements of the statements on lines of their own, counted by their first word
// (a face by three corners), so that arrays of millions of them are not copied as they grow.
void reserveElements(ObjObject &object) {
    const std::string_view text = object.text();
    std::size_t vertices = 0, texcoords = 0, normals = 0, faces = 0;
    for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && isBlank(text[at])) ++at;
        const auto keywordIs = [&](std::string_view keyword) {
            return at + keyword.size() < text.size() &&
                   isKeyword(text.substr(at, keyword.size()), keyword) &&
                   isBlank(text[at + keyword.size()]);
        };
        if (keywordIs("v")) {
            ++vertices;
        } else if (keywordIs("vt")) {
            ++texcoords;
        } else if (keywordIs("vn")) {
            ++normals;
        } else if (keywordIs("f")) {
            ++faces;
        }
        const void *lineEnd = std::memchr(text.data() + at, '\n', text.size() - at);
        at = lineEnd ? std::size_t(static_cast<const char *>(lineEnd) - text.data()) + 1
                     : text.size();
    }
    object.mesh.points.reserve(vertices);
    object.texcoords.reserve(texcoords);
    object.faces.reserve(faces);
    object.mesh.polygons.reserve(faces);
    // The corner lists are made only where the file has lines that their indices name.
    if (texcoords > 0) object.cornerTexcoords.reserve(faces * MIN_FACE_CORNERS);
    if (normals > 0) object.cornerNormals.reserve(faces * MIN_FACE_CORNERS);
}

// Appends a corner's index to its list, which stays empty while every index is NO_INDEX:
// `corner` is the corner's place among all corners.
void addCornerIndex(std::vector<ObjObject::Index> &list, std::size_t corner,
                    ObjObject::Index index) {
    if (list.empty() && index == ObjObject::NO_INDEX) return;
    if (list.size() < corner) list.resize(corner, ObjObject::NO_INDEX);
    list.push_back(index);
}

// Throws the error of face `f`, which readObj found wrong: read again, with the counts of
// elements before it, by the checks that name what is wrong.
[[noreturn]] void throwFaceError(const ObjObject &object, std::size_t f,
                                 const ElementCounts &total) {
    const ObjObject::Face &face = object.faces[f];
    ElementCounts before;
    StatementReader statements(object.text());
    Statement statement;
    std::vector<std::string_view> words;
    while (statements.next(statement) && statement.begin < face.begin) {
        wordsOf(statement.text, words);
        if (isKeyword(words[0], "v")) ++before.vertices;
        if (isKeyword(words[0], "vt")) ++before.texcoords;
        if (isKeyword(words[0], "vn")) ++before.normals;
    }
    wordsOf(statement.text, words);
    std::size_t textured = 0;
    for (std::size_t c = 1; c < words.size(); ++c) {
        const ObjObject::Corner corner = readCorner(words[c], c - 1, statement.line, before, total);
        if (corner.texcoord != ObjObject::NO_INDEX) ++textured;
    }
    if (textured != 0 && textured != words.size() - 1) {
        throw FormatError(
            atLine(statement.line, "some corners have texture coordinates and some have none"));
    }
    throw std::logic_error("readObj: face " + std::to_string(f) + " is read again without error");
}

}  // namespace

ObjObject readObj(std::string_view text) {
    return readObj(std::vector<std::uint8_t>(text.begin(), text.end()));
}

ObjObject readObj(std::vector<std::uint8_t> bytes, ObjText text) {
    ObjObject object;
    object.bytes = std::move(bytes);
    {
        TextLine first;
        if (LineReader(object.text()).next(first) && first.next > first.end) {
            object.lineEnd = std::string(object.text().substr(first.end, first.next - first.end));
        }
    }
    reserveElements(object);

    Mesh &mesh = object.mesh;
    mesh.partNameLists = true;
    std::size_t normals = 0;
    std::size_t corners = 0;  // of the faces read so far
    Name material, group, objectName;
    UnreadStatements unread;
    // The first face that a check of its corners refuses, read again at the end to say why.
    constexpr std::size_t NO_FACE = ~std::size_t{0};
    std::size_t firstWrongFace = NO_FACE;
    std::vector<std::string_view> words;
    std::vector<double> coordinates;
    std::vector<float> uv;
    StatementReader statements(object.text());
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
        if (isKeyword(keyword, "v")) {
            numbersOf(words, 3, "vertex (v)", line, coordinates);
            mesh.points.push_back({{coordinates[0], coordinates[1], coordinates[2]}});
        } else if (isKeyword(keyword, "vt")) {
            numbersOf(words, 1, "texture coordinate (vt)", line, uv);
            object.texcoords.push_back({uv[0], uv.size() > 1 ? uv[1] : 0.0f});
            object.afterTexcoords = statement.next;
            object.lastTexcoordEnded = statement.next > statement.end;
        } else if (isKeyword(keyword, "vn")) {
            numbersOf(words, 3, "normal (vn)", line, coordinates);
            ++normals;
        } else if (isKeyword(keyword, "f")) {
            const std::size_t cornerCount = words.size() - 1;
            if (cornerCount < MIN_FACE_CORNERS) {
                throw FormatError(atLine(line, "a face needs at least 3 corners; this one has " +
                                                   std::to_string(cornerCount)));
            }
            // Absolute indices are checked against the file's counts once all of it is read.
            const ElementCounts before{mesh.points.size(), object.texcoords.size(), normals};
            if (std::uint64_t(statement.end - statement.begin) > ObjObject::MAX_FACE_STATEMENT) {
                throw FormatError(atLine(line, "a face statement of more than " +
                                                   std::to_string(ObjObject::MAX_FACE_STATEMENT) +
                                                   " bytes, more than the tool holds"));
            }
            ObjObject::Face face;
            face.begin = statement.begin;
            face.length = std::uint32_t(statement.end - statement.begin);
            face.firstCorner = corners;
            // Each name given, so that none is made only to be replaced.
            Polygon polygon{.points = {},
                            .selected = false,
                            .type = LWPOLTYPE_FACE,
                            .surface = material,
                            .part = group,
                            .group = group,
                            .object = objectName};
            polygon.points.reserve(cornerCount);
            bool wrong = false;
            std::size_t textured = 0;
            for (std::size_t w = 1; w < words.size(); ++w) {
                ObjObject::Corner corner;
                if (!readCornerQuietly(words[w], before, corner)) wrong = true;
                if (corner.texcoord != ObjObject::NO_INDEX) ++textured;
                polygon.points.push_back(corner.vertex);
                addCornerIndex(object.cornerTexcoords, corners, corner.texcoord);
                addCornerIndex(object.cornerNormals, corners, corner.normal);
                ++corners;
            }
            face.textured = textured != 0;
            if (textured != 0 && textured != cornerCount) wrong = true;
            if (wrong && firstWrongFace == NO_FACE) firstWrongFace = object.faces.size();
            object.faces.push_back(face);
            mesh.polygons.push_back(std::move(polygon));
        } else if (isKeyword(keyword, "l") || isKeyword(keyword, "p")) {
            throw FormatError(atLine(line, std::string(isKeyword(keyword, "l") ? "line" : "point") +
                                               " elements (" + std::string(keyword) +
                                               ") are not carried; only faces are"));
        } else if (isKeyword(keyword, "usemtl")) {
            material = Name(rest());
        } else if (isKeyword(keyword, "g")) {
            // The names of a face in several groups, as one list (Mesh::partNameLists).
            std::string names;
            for (std::size_t w = 1; w < words.size(); ++w) {
                names += (w > 1 ? " " : "") + std::string(words[w]);
            }
            group = Name(names);
        } else if (isKeyword(keyword, "o")) {
            objectName = Name(rest());
        } else if (!isKeyword(keyword, "s") && !isKeyword(keyword, "mtllib")) {
            requireTextKeyword(keyword, line);
            unread.add(keyword, line);
        }
    }
    if (object.faces.empty()) {
        // Faces under a keyword the reader does not know (`F`, say) are worth pointing at.
        throw FormatError("no faces (f lines): the object has no polygons to spin" +
                          (unread.kinds.empty()
                               ? std::string()
                               : "; of the statements not read, the first is " +
                                     quoted(unread.kinds[0].keyword) + " at line " +
                                     std::to_string(unread.kinds[0].firstLine)));
    }

    for (std::vector<ObjObject::Index> *list : {&object.cornerTexcoords, &object.cornerNormals}) {
        if (list->empty()) {
            list->shrink_to_fit();
        } else {
            list->resize(corners, ObjObject::NO_INDEX);
        }
    }
    const ElementCounts total{mesh.points.size(), object.texcoords.size(), normals};
    for (const auto &[kind, count] : {std::pair{"vertices", total.vertices},
                                      {"texture coordinates", total.texcoords},
                                      {"normals", total.normals}}) {
        if (count > ObjObject::MAX_ELEMENTS) {
            throw FormatError("the file has " + std::to_string(count) + " " + kind +
                              ", more than the tool holds");
        }
    }
    // The first face that names an element the file does not have, or is wrong otherwise.
    const auto beyond = [](ObjObject::Index index, std::size_t count) {
        return index != ObjObject::NO_INDEX && index >= count;
    };
    const std::size_t checked = std::min(firstWrongFace, object.faces.size());
    for (std::size_t f = 0; f < checked; ++f) {
        for (std::size_t c = 0; c < object.cornerCount(f); ++c) {
            const ObjObject::Corner corner = object.corner(f, c);
            if (corner.vertex >= total.vertices || beyond(corner.texcoord, total.texcoords) ||
                beyond(corner.normal, total.normals)) {
                throwFaceError(object, f, total);
            }
        }
    }
    if (firstWrongFace != NO_FACE) throwFaceError(object, firstWrongFace, total);

    object.warnings = unread.warnings();
    if (text == ObjText::LetGo) std::vector<std::uint8_t>().swap(object.bytes);
    if (total.texcoords > 0) mesh.uvMaps.push_back(texcoordMapOf(object));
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
        : normal(object.mesh.points.size(), ObjObject::NO_INDEX), object_(object) {
        // Without normals in the file, no point has one.
        if (object.cornerNormals.empty()) return;
        std::fill(normal.begin(), normal.end(), UNSEEN);
        std::size_t at = 0;
        for (const Polygon &polygon : object.mesh.polygons) {
            for (const PointIndex point : polygon.points) {
                const ObjObject::Index cornerNormal = object.cornerNormals[at++];
                ObjObject::Index &pointNormal = normal[point];
                if (pointNormal == UNSEEN) {
                    pointNormal = cornerNormal;
                } else if (pointNormal != cornerNormal) {
                    pointNormal = SEVERAL;
                }
            }
        }
        for (ObjObject::Index &pointNormal : normal) {
            if (pointNormal == UNSEEN) pointNormal = ObjObject::NO_INDEX;
        }
    }

    // The first `vt` of the value that the point's corners use, NO_INDEX when none uses it.
    ObjObject::Index texcoordOf(PointIndex point, std::uint64_t bits) {
        // Made when first needed: an object without texture coordinates needs none of it.
        if (!tally_) tally_ = pointTexcoordsOf(object_);
        if (!tally_->several[point]) {
            const ObjObject::Index first = tally_->first[point];
            return first != ObjObject::NO_INDEX &&
                           valueBits(object_.texcoords[std::size_t(first)]) == bits
                       ? first
                       : ObjObject::NO_INDEX;
        }
        if (!usesByValue_) {
            // By value within each point, the first met in face order first among equal values:
            // sorted in place, by the face too, rather than kept stable in a buffer of the size
            // of the list (for a fan's middle, one use per face).
            std::vector<PointTexcoords::Use> &uses = tally_->uses;
            std::sort(uses.begin(), uses.end(), [](const auto &a, const auto &b) {
                return std::tie(a.point, a.bits, a.polygon) < std::tie(b.point, b.bits, b.polygon);
            });
            uses.erase(std::unique(uses.begin(), uses.end(),
                                   [](const auto &a, const auto &b) {
                                       return a.point == b.point && a.bits == b.bits;
                                   }),
                       uses.end());
            usesByValue_ = true;
        }
        const std::vector<PointTexcoords::Use> &uses = tally_->uses;
        PointTexcoords::Use wanted;
        wanted.point = point;
        wanted.bits = bits;
        const auto found = std::lower_bound(uses.begin(), uses.end(), wanted, byValue);
        if (found == uses.end() || found->point != point || found->bits != bits) {
            return ObjObject::NO_INDEX;
        }
        // The face of the first corner of that value holds the `vt`.
        for (std::size_t c = 0; c < object_.cornerCount(found->polygon); ++c) {
            const ObjObject::Corner corner = object_.corner(found->polygon, c);
            if (corner.vertex == point && valueBits(object_.texcoords[corner.texcoord]) == bits) {
                return corner.texcoord;
            }
        }
        return ObjObject::NO_INDEX;
    }

private:
    // A point not met at any corner yet: an index no file has, as neither NO_INDEX nor SEVERAL.
    static constexpr ObjObject::Index UNSEEN = ObjObject::NO_INDEX - 2;
    static_assert(UNSEEN >= ObjObject::MAX_ELEMENTS);
    static bool byValue(const PointTexcoords::Use &a, const PointTexcoords::Use &b) {
        return a.point != b.point ? a.point < b.point : a.bits < b.bits;
    }

    const ObjObject &object_;
    std::optional<PointTexcoords> tally_;
    bool usesByValue_ = false;  // whether tally_'s uses are sorted by value within each point
};
// The `vt` lines of the output: the file's, and those that values it lacks need.
class TexcoordList {
public:
    explicit TexcoordList(const ObjObject &object) : object_(object) {}

    // The `vt` for `value` at a corner of `point`: the one the corner had, or else one the
    // point uses elsewhere, or else the file's first of that value, or else a new one.
    ObjObject::Index indexFor(const UvValue &value, const ObjObject::Corner *before,
                              PointIndex point, PointsInFile &points) {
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
        // A value added already keeps its line: the faces are gone through twice.
        if (const auto found = addedIndex_.find(bits); found != addedIndex_.end()) {
            return found->second;
        }
        const std::size_t next = object_.texcoords.size() + added_.size();
        if (next > ObjObject::MAX_ELEMENTS) {
            throw FormatError("the edit needs more texture coordinates than the tool holds");
        }
        addedIndex_.emplace(bits, ObjObject::Index(next));
        added_.push_back(value);
        return ObjObject::Index(next);
    }

    // Appends the `vt` lines to add after the file's last one.
    void appendAddedLines(OutputStream &out) const {
        if (added_.empty()) return;
        if (!object_.lastTexcoordEnded) out.append(object_.lineEnd);
        for (const UvValue &value : added_) {
            char buffer[64] = "vt ";
            char *end = buffer + 3;
            end = std::to_chars(end, buffer + sizeof buffer, value[0]).ptr;
            *end++ = ' ';
            end = std::to_chars(end, buffer + sizeof buffer, value[1]).ptr;
            out.append(std::string_view(buffer, std::size_t(end - buffer)));
            out.append(object_.lineEnd);
        }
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
std::optional<PointIndex> pointOfTwoValues(const ObjObject &object,
                                           std::span<const ObjObject::Corner> corners) {
    const auto bitsOf = [&](const ObjObject::Corner &corner) {
        return valueBits(object.texcoords[std::size_t(corner.texcoord)]);
    };
    // The lowest such point: corners of a few faces compared pairwise, of longer ones sorted.
    constexpr std::size_t COMPARED_PAIRWISE = 16;
    if (corners.size() <= COMPARED_PAIRWISE) {
        std::optional<PointIndex> lowest;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            for (std::size_t j = i + 1; j < corners.size(); ++j) {
                const PointIndex point = corners[i].vertex;
                if (corners[j].vertex == point && (!lowest || point < *lowest) &&
                    bitsOf(corners[i]) != bitsOf(corners[j])) {
                    lowest = point;
                }
            }
        }
        return lowest;
    }
    std::vector<std::pair<PointIndex, std::uint64_t>> values;
    values.reserve(corners.size());
    for (const ObjObject::Corner &corner : corners)
        values.emplace_back(corner.vertex, bitsOf(corner));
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

// A UV map's per-polygon values, looked up polygon by polygon: most corners are of points that
// have no value of their own anywhere, and are not looked for, and a search starts where the
// last one ended, so that the polygons of one point, met in order, are found in a few steps.
class OwnValues {
public:
    OwnValues(const UvMap *map, std::size_t pointCount) : map_(map) {
        if (!map) return;
        hasOwn_.assign(pointCount, false);
        for (const auto &[key, value] : map->perPolygon) {
            if (key.first < pointCount) hasOwn_[key.first] = true;
        }
    }

    // The point's value of its own in the polygon, or none.
    const UvValue *find(PointIndex point, PolygonIndex polygon) {
        if (!map_ || !hasOwn_[point]) return nullptr;
        const PointInPolygon key{point, polygon};
        const auto below = [](const auto &entry, const PointInPolygon &wanted) {
            return entry.first < wanted;
        };
        const auto begin = map_->perPolygon.begin();
        const auto end = map_->perPolygon.end();
        // Steps of growing length from the last place found, then a binary search within the
        // last step.
        auto low = begin + std::ptrdiff_t(std::min(last_, map_->perPolygon.size()));
        auto high = low;
        if (low != end && low->first < key) {
            for (std::ptrdiff_t step = 1; high != end && high->first < key; step *= 2) {
                low = high;
                high = end - high > step ? high + step : end;
            }
        } else {
            for (std::ptrdiff_t step = 1; low != begin && !((low - 1)->first < key); step *= 2) {
                high = low;
                low = low - begin > step ? low - step : begin;
            }
        }
        const auto found = std::lower_bound(low, high, key, below);
        last_ = std::size_t(found - begin);
        return found != end && found->first == key ? &found->second : nullptr;
    }

private:
    const UvMap *map_;
    std::vector<bool> hasOwn_;
    std::size_t last_ = 0;  // where the last search ended
};

// The corners that the edited mesh gives each face, checked, and the `vt` lines they need. An
// output is written as it is made, so every error and every new `vt` line must be known before
// its first byte: the faces are gone through once for that, and the faces that changed again
// as they are written, by the one function `cornersOf`, so that the two cannot differ.
class EditedFaces {
public:
    EditedFaces(const ObjObject &object, const Mesh &edited, const InputCopy &input)
        : object_(object),
          input_(input),
          edited_(edited),
          map_(edited.uvMaps.empty() ? nullptr : &edited.uvMaps[0]),
          read_(object.mesh.uvMaps.empty() ? nullptr : &object.mesh.uvMaps[0]),
          points_(object),
          texcoords_(object),
          ownEdited_(map_, object.mesh.points.size()),
          ownRead_(read_, object.mesh.points.size()),
          everyPointValued_(map_ && map_->perPoint.size() == object.mesh.points.size()) {}

    // Polygon p's corners as they are to be written, into `corners`; whether they differ from the
    // file's. Throws FormatError where the face cannot be written faithfully; the checks that
    // make no corner are left out for a face `checked` before.
    bool cornersOf(PolygonIndex p, std::vector<ObjObject::Corner> &corners, bool checked) {
        const Polygon &polygon = edited_.polygons[p];
        const ObjObject::Face &face = object_.faces[p];
        // A face of the same points keeps its corners in place; a spun face finds each point's
        // corner of before by the point.
        const bool samePoints = polygon.points == object_.mesh.polygons[p].points;
        object_.cornersOf(p, fileCorners_);
        const std::vector<ObjObject::Corner> &fileCorners = fileCorners_;
        if (!checked) check(p, samePoints, fileCorners);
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
            if (map_ && face.textured) {
                // The per-polygon value applies to the face's own points only, so it is looked
                // up for the points the face has now.
                const UvValue *own = ownEdited_.find(point, p);
                const UvValue *shared = own ? nullptr : perPointValue(point);
                if (!own && !shared) {
                    throw FormatError(faceAt(p) + " has " + vertexName(point) +
                                      " without a UV value among points "
                                      "that have one; an OBJ face cannot hold that");
                }
                // A face that names a point at corners of different values holds only one of
                // them in the mesh: where the edit left the face and its value alone, each
                // corner keeps the file's texture coordinate.
                const UvValue *wasOwn = ownRead_.find(point, p);
                const bool valueKept =
                    own ? wasOwn && valueBits(*wasOwn) == valueBits(*own) : !wasOwn;
                corner.texcoord =
                    samePoints && valueKept
                        ? was->texcoord
                        : texcoords_.indexFor(own ? *own : *shared, was, point, points_);
            }
            corner.normal = was ? was->normal : points_.normal[point];
            if (corner.normal == ObjObject::NO_INDEX || corner.normal == PointsInFile::SEVERAL) {
                everyNormal = false;
            }
            corners.push_back(corner);
        }
        if (anyNewPoint && !everyNormal) {
            for (ObjObject::Corner &corner : corners) corner.normal = ObjObject::NO_INDEX;
        }
        return !std::equal(corners.begin(), corners.end(), fileCorners.begin(), fileCorners.end());
    }

    const TexcoordList &texcoords() const { return texcoords_; }

private:
    // The checks of polygon p that make no corner: a face that is none, and values that a face
    // of the file cannot hold.
    void check(PolygonIndex p, bool samePoints, const std::vector<ObjObject::Corner> &fileCorners) {
        const Polygon &polygon = edited_.polygons[p];
        if (polygon.points.size() < MIN_FACE_CORNERS) {
            throw FormatError(faceAt(p) + " has " + std::to_string(polygon.points.size()) +
                              " points; an OBJ face needs at least 3");
        }
        for (PointIndex point : polygon.points) {
            if (point >= edited_.points.size()) {
                throw FormatError(faceAt(p) + " names " + vertexName(point) +
                                  ", which the file does not have");
            }
        }
        const ObjObject::Face &face = object_.faces[p];
        if (map_ && !face.textured) {
            for (PointIndex point : polygon.points) {
                if (ownEdited_.find(point, p)) {
                    throw FormatError(faceAt(p) +
                                      " has no texture "
                                      "coordinates in the file but received a UV value");
                }
            }
        }
        if (map_ && face.textured && !samePoints) {
            if (const auto point = pointOfTwoValues(object_, fileCorners)) {
                throw FormatError(faceAt(p) + " names " + vertexName(*point) +
                                  " at two corners of different texture coordinates; spun, "
                                  "an OBJ face cannot keep both");
            }
        }
    }

    // Face p as the file has it, for a message: "line 12: face 6", its line and its place among
    // the faces, counted from 1 as OBJ counts.
    std::string faceAt(PolygonIndex p) const {
        const PolygonIndex face[] = {p};
        return "line " + std::to_string(faceLines(object_, input_, face)[0]) + ": face " +
               std::to_string(std::size_t(p) + 1);
    }
    // A point as the file names it: "vertex 4", its `v` line counted from 1.
    static std::string vertexName(PointIndex point) {
        return "vertex " + std::to_string(std::size_t(point) + 1);
    }

    // The point's per-point value; every point has one in the common case, point k's being the
    // map's entry k.
    const UvValue *perPointValue(PointIndex point) const {
        if (everyPointValued_) return &(map_->perPoint.begin() + std::ptrdiff_t(point))->second;
        const auto shared = map_->perPoint.find(point);
        return shared == map_->perPoint.end() ? nullptr : &shared->second;
    }

    const ObjObject &object_;
    const InputCopy &input_;
    const Mesh &edited_;
    const UvMap *map_;
    const UvMap *read_;
    PointsInFile points_;
    TexcoordList texcoords_;
    OwnValues ownEdited_;
    OwnValues ownRead_;
    const bool everyPointValued_;
    std::vector<ObjObject::Corner> fileCorners_;  // of the face at hand, reused
};

}  // namespace

void writeObj(const ObjObject &object, const Mesh &edited, OutputStream &out) {
    InputCopy input(object.text());
    writeObj(object, edited, out, input);
}

void writeObj(const ObjObject &object, const Mesh &edited, OutputStream &out, InputCopy &input) {
    const Mesh &original = object.mesh;
    if (!(edited.points == original.points) || edited.polygons.size() != original.polygons.size() ||
        edited.uvMaps.size() != original.uvMaps.size() ||
        (!edited.uvMaps.empty() && (edited.uvMaps[0].name != original.uvMaps[0].name ||
                                    edited.uvMaps[0].perPoint != original.uvMaps[0].perPoint))) {
        throw FormatError(
            "the edited mesh differs from the object read in more than point "
            "lists and per-polygon UV values");
    }
    EditedFaces faces(object, edited, input);
    std::vector<ObjObject::Corner> corners;  // of the face at hand, reused
    std::vector<bool> changed(edited.polygons.size());
    for (PolygonIndex p = 0; p < edited.polygons.size(); ++p) {
        changed[p] = faces.cornersOf(p, corners, false);
    }

    // The text is copied up to `copied`; the `vt` lines that writing adds go after the file's
    // last one, before a face that begins where they do.
    std::size_t copied = 0;
    bool texcoordsAdded = false;
    const auto copyUpTo = [&](std::size_t end) {
        if (!texcoordsAdded && object.afterTexcoords >= copied && object.afterTexcoords <= end) {
            input.copy(copied, object.afterTexcoords, out);
            faces.texcoords().appendAddedLines(out);
            copied = object.afterTexcoords;
            texcoordsAdded = true;
        }
        input.copy(copied, end, out);
    };
    std::string faceText;  // reused
    for (PolygonIndex p = 0; p < edited.polygons.size(); ++p) {
        if (!changed[p]) continue;
        faces.cornersOf(p, corners, true);
        const ObjObject::Face &face = object.faces[p];
        copyUpTo(face.begin);
        faceText.clear();
        appendFaceText(faceText, corners);
        out.append(faceText);
        copied = face.end();
    }
    copyUpTo(input.size());
}

std::string writeObj(const ObjObject &object, const Mesh &edited) {
    OutputStream out;
    writeObj(object, edited, out);
    return out.take();
}

std::vector<std::size_t> faceLines(const ObjObject &object, const InputCopy &input,
                                   std::span<const PolygonIndex> faces) {
    // The faces by where they begin, so that the text is read once, from its start.
    std::vector<std::pair<std::uint64_t, std::size_t>> starts;
    starts.reserve(faces.size());
    for (std::size_t k = 0; k < faces.size(); ++k) {
        starts.push_back({object.faces.at(faces[k]).begin, k});
    }
    std::sort(starts.begin(), starts.end());
    std::vector<std::size_t> lines(faces.size());
    constexpr std::size_t BLOCK = std::size_t{1} << 20;
    std::size_t lineEnds = 0;  // before `at`
    bool afterCarriageReturn = false;
    std::size_t at = 0;
    std::string block;
    for (const auto &[begin, k] : starts) {
        while (at < begin) {
            if (block.empty()) block = input.piece(at, std::min<std::size_t>(at + BLOCK, begin));
            if (block.empty()) break;  // past the text's end: no such face in it
            for (char c : block) {
                if (c == '\r' || (c == '\n' && !afterCarriageReturn)) ++lineEnds;
                afterCarriageReturn = c == '\r';
            }
            at += block.size();
            block.clear();
        }
        lines[k] = lineEnds + 1;
    }
    return lines;
}

}  // namespace tolvanex
