#include "tool/report/svg.h"

#include "tool/commands/edit_outcome.h"
#include "tool/wording.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvanex {

namespace {

constexpr double PANEL = 480;  // each side's drawing area, in SVG units
constexpr double MARGIN = 20;
constexpr double HEADER = 40;   // title
constexpr double CAPTION = 30;  // "before" / "after" under each side
constexpr double WIDTH = 3 * MARGIN + 2 * PANEL;
constexpr double HEIGHT = HEADER + PANEL + CAPTION + MARGIN;
constexpr double NOTE = 22;  // the line under the captions that says the sides are pixels

// Beyond this many edges on the two sides together, most edges of an object that fills the
// picture are shorter than a few pixels and the file grows to megabytes that no viewer shows
// usefully: each side is then drawn as the pixels its edges cross.
constexpr std::size_t MOST_EDGES_DRAWN = 40000;

struct Bounds {
    std::array<double, 3> low{}, high{};
    bool empty = true;

    void add(const std::array<double, 3> &p) {
        if (!std::all_of(p.begin(), p.end(), [](double c) { return std::isfinite(c); })) return;
        for (int k = 0; k < 3; ++k) {
            low[k] = empty ? p[k] : std::min(low[k], p[k]);
            high[k] = empty ? p[k] : std::max(high[k], p[k]);
        }
        empty = false;
    }
    double extent(int axis) const { return empty ? 0.0 : high[axis] - low[axis]; }
};

// Each used point is looked at once, however many polygons share it.
Bounds boundsOfUsedPoints(const Mesh &mesh) {
    std::vector<bool> used(mesh.points.size());
    for (const Polygon &polygon : mesh.polygons) {
        for (PointIndex p : polygon.points) {
            if (p < used.size()) used[p] = true;
        }
    }
    Bounds bounds;
    for (std::size_t p = 0; p < used.size(); ++p) {
        if (used[p]) bounds.add(mesh.points[p].position);
    }
    return bounds;
}

// The length of the well-formed UTF-8 sequence that starts at `at`, 0 when none does.
std::size_t utf8SequenceAt(const std::string &text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    if (length == 0 || at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    }
    return length;
}

// XML text of UTF-8: markup characters escaped, control characters other than a tab left out
// (XML allows none), and each byte that is not part of well-formed UTF-8 (a file name in
// another encoding) shown as U+FFFD, so that the picture stays a well-formed document.
std::string escaped(const std::string &text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const std::size_t length = utf8SequenceAt(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                    out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Maps mesh positions to one side of the picture: the two axes other than the view axis, in
// cyclic order (so the view is from the positive side of the view axis), scaled to fit.
class Projection {
public:
    Projection(const Bounds &bounds, int viewAxis)
        : bounds_(bounds), across_((viewAxis + 1) % 3), up_((viewAxis + 2) % 3) {
        const double largest = std::max(bounds.extent(across_), bounds.extent(up_));
        scale_ = largest > 0 ? PANEL / largest : 1.0;
    }

    // False when the position has a coordinate that is not finite.
    bool place(const std::array<double, 3> &p, double left, double &x, double &y) const {
        if (!std::isfinite(p[across_]) || !std::isfinite(p[up_])) return false;
        const double usedWidth = bounds_.extent(across_) * scale_;
        const double usedHeight = bounds_.extent(up_) * scale_;
        x = left + (PANEL - usedWidth) / 2 + (p[across_] - bounds_.low[across_]) * scale_;
        y = HEADER + (PANEL - usedHeight) / 2 + usedHeight - (p[up_] - bounds_.low[up_]) * scale_;
        return true;
    }

private:
    Bounds bounds_;
    int across_;
    int up_;
    double scale_ = 1.0;
};

struct Segment {
    double x1, y1, x2, y2;
};

bool segmentOf(const Mesh &mesh, const Edge &edge, const Projection &projection, double left,
               Segment &segment) {
    if (edge.first >= mesh.points.size() || edge.second >= mesh.points.size()) return false;
    return projection.place(mesh.points[edge.first].position, left, segment.x1, segment.y1) &&
           projection.place(mesh.points[edge.second].position, left, segment.x2, segment.y2);
}

// One side as strokes: the unmarked edges as one path, each marked edge as a line of its own.
std::string drawSideAsLines(const Mesh &mesh, const SideEdges &side, const char *markClass,
                            const Projection &projection, double left) {
    std::string plain = "<path class=\"edge\" d=\"";
    std::string highlighted;
    for (std::size_t k = 0; k < side.edges.size(); ++k) {
        Segment s;
        if (!segmentOf(mesh, side.edges[k], projection, left, s)) continue;
        if (side.onlyHere[k]) {
            highlighted += "<line class=\"" + std::string(markClass) + "\" x1=\"" + number(s.x1) +
                           "\" y1=\"" + number(s.y1) + "\" x2=\"" + number(s.x2) + "\" y2=\"" +
                           number(s.y2) + "\"/>\n";
        } else {
            plain +=
                "M" + number(s.x1) + " " + number(s.y1) + "L" + number(s.x2) + " " + number(s.y2);
        }
    }
    return plain + "\"/>\n" + highlighted;
}

// One side as the pixels its edges cross, a pixel that a marked edge crosses in the marked
// colour: the file's size and the time to draw it then depend on the picture's size, not on
// the object's.
class PixelCover {
public:
    enum Cover : unsigned char { None, Plain, Marked };

    PixelCover() : cells_(std::size_t(SIDE) * SIDE, None) {}

    // Every pixel along the segment, at one step per pixel of its longer extent. Of long
    // segments whose ends fall within the same quarter pixels, one is stepped along, and the
    // others, which would cross the same pixels give or take one, are left out: the spokes of a
    // fan of a million triangles start at one point and end within a few thousand pixels, and
    // would otherwise be stepped along a million times. The segments stepped along are
    // remembered in a table of fixed size, so that a segment is left out only when one of the
    // same quarter pixels and cover was stepped along.
    void cross(const Segment &s, double left, Cover cover) {
        const double x1 = s.x1 - left, y1 = s.y1 - HEADER, x2 = s.x2 - left, y2 = s.y2 - HEADER;
        const double longer = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
        if (longer > LONG_SEGMENT) {
            const std::uint64_t quarters =
                ((((quarterOf(x1) * QUARTERS + quarterOf(y1)) * QUARTERS + quarterOf(x2)) *
                      QUARTERS +
                  quarterOf(y2))
                 << 2) |
                cover;
            std::uint64_t &crossed = longSegmentsCrossed_[(quarters * 0x9E3779B97F4A7C15ull) >>
                                                          (64 - CROSSED_TABLE_BITS)];
            if (crossed == quarters) return;
            crossed = quarters;
        }
        const long steps = long(std::ceil(longer));
        // Most edges of a large object are a pixel long or less: their ends are all the steps,
        // at t = 0 and t = 1, without a division.
        if (steps <= 1) {
            mark(x1, y1, cover);
            if (steps == 1) mark(x1 + (x2 - x1), y1 + (y2 - y1), cover);
            return;
        }
        for (long k = 0; k <= steps; ++k) {
            const double t = double(k) / double(steps);
            mark(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, cover);
        }
    }

    // The pixels of one cover as a path of one rectangle per run along a row.
    std::string path(double left, Cover cover, const char *className) const {
        std::string d;
        for (int y = 0; y < SIDE; ++y) {
            for (int x = 0; x < SIDE;) {
                if (cells_[std::size_t(y) * SIDE + std::size_t(x)] != cover) {
                    ++x;
                    continue;
                }
                int end = x + 1;
                while (end < SIDE && cells_[std::size_t(y) * SIDE + std::size_t(end)] == cover) {
                    ++end;
                }
                const std::string run = std::to_string(end - x);
                d += "M" + std::to_string(long(left) + x) + " " + std::to_string(long(HEADER) + y) +
                     "h" + run + "v1h-" + run + "z";
                x = end;
            }
        }
        if (d.empty()) return "";
        return "<path class=\"" + std::string(className) + "\" d=\"" + d + "\"/>\n";
    }

private:
    static constexpr int SIDE = int(PANEL);

    static constexpr double LONG_SEGMENT = 8;  // pixels
    static constexpr std::uint64_t QUARTERS = 4 * SIDE;
    static constexpr unsigned CROSSED_TABLE_BITS = 16;

    // The quarter pixel of an x or y, inside the side.
    static std::uint64_t quarterOf(double x) {
        return std::uint64_t(std::clamp(std::floor(4 * x), 0.0, double(QUARTERS - 1)));
    }

    void mark(double x, double y, Cover cover) {
        const int column = std::clamp(int(std::floor(x)), 0, SIDE - 1);
        const int row = std::clamp(int(std::floor(y)), 0, SIDE - 1);
        unsigned char &cell = cells_[std::size_t(row) * SIDE + std::size_t(column)];
        cell = std::max<unsigned char>(cell, cover);
    }

    std::vector<unsigned char> cells_;
    // Long segments stepped along, by their ends' quarter pixels and cover. Every segment's
    // cover is Plain or Marked, so no key is 0, the mark of an empty slot.
    std::vector<std::uint64_t> longSegmentsCrossed_ =
        std::vector<std::uint64_t>(std::size_t{1} << CROSSED_TABLE_BITS, 0);
};

std::string drawSideAsPixels(const Mesh &mesh, const SideEdges &side, const char *markClass,
                             const Projection &projection, double left) {
    PixelCover cover;
    for (std::size_t k = 0; k < side.edges.size(); ++k) {
        Segment s;
        if (!segmentOf(mesh, side.edges[k], projection, left, s)) continue;
        cover.cross(s, left, side.onlyHere[k] ? PixelCover::Marked : PixelCover::Plain);
    }
    return cover.path(left, PixelCover::Plain, "edge-pixels") +
           cover.path(left, PixelCover::Marked, (std::string(markClass) + "-pixels").c_str());
}

int leastExtentAxisOf(const Bounds &bounds) {
    int axis = 2;
    for (int candidate : {1, 0}) {
        if (bounds.extent(candidate) < bounds.extent(axis)) axis = candidate;
    }
    return axis;
}

}  // namespace

int leastExtentAxis(const Mesh &mesh) { return leastExtentAxisOf(boundsOfUsedPoints(mesh)); }

std::string drawBeforeAfter(const Mesh &before, const Mesh &after, const std::string &title) {
    EditEdges edges;
    outcomeOf(before, after, &edges);
    return drawBeforeAfter(before, after, edges, title);
}

std::string drawBeforeAfter(const Mesh &before, const Mesh &after, const EditEdges &edges,
                            const std::string &title) {
    Bounds bounds = boundsOfUsedPoints(before);
    const int axis = leastExtentAxisOf(bounds);
    const Bounds afterBounds = boundsOfUsedPoints(after);
    if (!afterBounds.empty) {
        bounds.add(afterBounds.low);
        bounds.add(afterBounds.high);
    }
    const Projection projection(bounds, axis);
    const std::size_t edgesBefore = edges.before.edges.size();
    const std::size_t edgesAfter = edges.after.edges.size();
    const auto removed = std::size_t(std::ranges::count(edges.before.onlyHere, true));
    const auto spun = std::size_t(std::ranges::count(edges.after.onlyHere, true));
    const double rightLeft = 2 * MARGIN + PANEL;
    const char *axisNames[] = {"x", "y", "z"};
    const bool asPixels = edgesBefore + edgesAfter > MOST_EDGES_DRAWN;
    const double height = HEIGHT + (asPixels ? NOTE : 0);

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(WIDTH) + "\" height=\"" +
           number(height) + "\" viewBox=\"0 0 " + number(WIDTH) + " " + number(height) + "\">\n";
    svg +=
        "<style>\n"
        "text { font-family: sans-serif; font-size: 15px; fill: #222; }\n"
        ".edge { fill: none; stroke: #8a94a6; stroke-width: 0.8; }\n"
        ".removed { stroke: #1f6fd1; stroke-width: 2.2; stroke-dasharray: 5 3; }\n"
        ".spun { stroke: #d1261f; stroke-width: 2.6; }\n"
        ".edge-pixels { fill: #8a94a6; shape-rendering: crispEdges; }\n"
        ".removed-pixels { fill: #1f6fd1; shape-rendering: crispEdges; }\n"
        ".spun-pixels { fill: #d1261f; shape-rendering: crispEdges; }\n"
        "</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + number(MARGIN) + "\" y=\"26\">" + escaped(title) + " (seen along " +
           axisNames[axis] + ")</text>\n";
    const auto drawSide = asPixels ? drawSideAsPixels : drawSideAsLines;
    // The panel before is drawn on a thread of its own beside the one after: each crosses the
    // pixels of millions of edges in a large object, most of what the picture adds to a run.
    std::string panelBefore, panelAfter;
    std::exception_ptr failedBefore;
    {
        const std::jthread drawing([&] {
            try {
                panelBefore = drawSide(before, edges.before, "removed", projection, MARGIN);
            } catch (...) {
                failedBefore = std::current_exception();
            }
        });
        panelAfter = drawSide(after, edges.after, "spun", projection, rightLeft);
    }  // joined here, also when the panel after could not be drawn
    if (failedBefore) std::rethrow_exception(failedBefore);
    svg += panelBefore;
    svg += panelAfter;
    const std::string captionY = number(HEADER + PANEL + 22);
    svg += "<text x=\"" + number(MARGIN) + "\" y=\"" + captionY +
           "\">before: " + counted(removed, "edge that goes", "edges that go") +
           (asPixels ? " away, blue" : " away, dashed blue") + "</text>\n";
    svg += "<text x=\"" + number(rightLeft) + "\" y=\"" + captionY +
           "\">after: " + counted(spun, "spun edge", "spun edges") + ", red</text>\n";
    if (asPixels) {
        svg += "<text x=\"" + number(MARGIN) + "\" y=\"" + number(HEIGHT + NOTE - MARGIN) + "\">" +
               counted(edgesBefore, "edge", "edges") + " before, " + std::to_string(edgesAfter) +
               " after: drawn as the pixels they cross, in colour where a removed or spun edge "
               "crosses</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace tolvanex
