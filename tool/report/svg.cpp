#include "tool/report/svg.h"


#include "tool/commands/edit_outcome.h"
#include "tool/files/file_io.h"
#include "tool/wording.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvanex {

namespace {

constexpr double PANEL = 480;  // each side's drawing area, and each close-up's, in SVG units
constexpr double MARGIN = 20;
constexpr double HEADER = 40;   // title
constexpr double CAPTION = 30;  // "before" / "after" under each side
constexpr double WIDTH = 3 * MARGIN + 2 * PANEL;
constexpr double NOTE = 22;  // a line under the captions: the sides are pixels, the warned colour
constexpr double RIGHT_LEFT = 2 * MARGIN + PANEL;  // where the right-hand side begins

// Beyond this many edges on the two sides together, most edges of an object that fills the
// picture are shorter than a few pixels and the file grows to megabytes that no viewer shows
// usefully: each side is then drawn as the pixels its edges cross. A close-up draws at most this
// many edge by edge.
constexpr std::size_t MOST_EDGES_DRAWN = 40000;

// Beyond this many, the polygons that the warnings concern are drawn as the pixels their
// outlines cross, not one element each.
constexpr std::size_t MOST_WARNED_DRAWN = 2000;

// A close-up is drawn when it shows the spun region at least this many times as large as the
// panels do; around the region it shows this share of the region's size on every side, so that
// the edges the spun ones meet show too.
constexpr double LEAST_CLOSE_UP_ZOOM = 3;
constexpr double CLOSE_UP_PADDING = 0.25;
// At most this many times, so that the far edges of the object stay within a few million units of
// the picture, which renderers that draw in fixed point (cairo's 24.8 bits) still place.
constexpr double MOST_CLOSE_UP_ZOOM = 1e4;

using Position = std::array<double, 3>;

bool isFinite(const Position &p) {
    return std::ranges::all_of(p, [](double c) { return std::isfinite(c); });
}

// A position as the picture's plane sees it, before it is scaled into the picture.
struct Planar {
    double across, up;
};

Planar planarOf(const ScreenAxes &axes, const Position &p) {
    return {axes.across[0] * p[0] + axes.across[1] * p[1] + axes.across[2] * p[2],
            axes.up[0] * p[0] + axes.up[1] * p[1] + axes.up[2] * p[2]};
}

// A box in the picture's plane.
struct Box {
    Planar low{}, high{};
    bool empty = true;

    void add(Planar q) {
        low = empty ? q : Planar{std::min(low.across, q.across), std::min(low.up, q.up)};
        high = empty ? q : Planar{std::max(high.across, q.across), std::max(high.up, q.up)};
        empty = false;
    }
    double width() const { return empty ? 0.0 : high.across - low.across; }
    double height() const { return empty ? 0.0 : high.up - low.up; }
    double largest() const { return std::max(width(), height()); }
    Planar middle() const { return {(low.across + high.across) / 2, (low.up + high.up) / 2}; }
};

Box squareAround(Planar middle, double side) {
    Box box;
    box.add({middle.across - side / 2, middle.up - side / 2});
    box.add({middle.across + side / 2, middle.up + side / 2});
    return box;
}

// Each used point is looked at once, however many polygons share it.
void addUsedPoints(const Mesh &mesh, const ScreenAxes &axes, Box &box) {
    std::vector<bool> used(mesh.points.size());
    for (const Polygon &polygon : mesh.polygons) {
        for (PointIndex p : polygon.points) {
            if (p < used.size()) used[p] = true;
        }
    }
    for (std::size_t p = 0; p < used.size(); ++p) {
        if (used[p] && isFinite(mesh.points[p].position))
            box.add(planarOf(axes, mesh.points[p].position));
    }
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

// Maps mesh positions into a square of the picture, PANEL wide, whose top is at `top`: onto the
// picture's plane, then `window`, a box of the plane, scaled to fit the square and centred in it.
class Projection {
public:
    Projection(const ScreenAxes &axes, const Box &window, double top)
        : axes_(axes), window_(window), top_(top) {
        const double largest = window.largest();
        scale_ = largest > 0 ? PANEL / largest : 1.0;
    }

    // False when the position has a coordinate that is not finite.
    bool place(const Position &p, double left, double &x, double &y) const {
        if (!isFinite(p)) return false;
        placePlanar(planarOf(axes_, p), left, x, y);
        return true;
    }

    void placePlanar(Planar q, double left, double &x, double &y) const {
        const double usedWidth = window_.width() * scale_;
        const double usedHeight = window_.height() * scale_;
        x = left + (PANEL - usedWidth) / 2 + (q.across - window_.low.across) * scale_;
        y = top_ + (PANEL - usedHeight) / 2 + usedHeight - (q.up - window_.low.up) * scale_;
    }

    double top() const { return top_; }
    double scale() const { return scale_; }

private:
    ScreenAxes axes_;
    Box window_;
    double top_;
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

// Whether the segment lies wholly to one side of the square that a projection draws into at
// `left`: a close-up leaves such edges out (the ones that pass near a corner are clipped).
bool besideSquare(const Segment &s, const Projection &projection, double left) {
    const double top = projection.top();
    return std::max(s.x1, s.x2) < left || std::min(s.x1, s.x2) > left + PANEL ||
           std::max(s.y1, s.y2) < top || std::min(s.y1, s.y2) > top + PANEL;
}

// One side drawn: the unmarked edges and, over them, the marked ones.
struct SideDrawing {
    std::string plain, marked;
};

// One side as strokes: the unmarked edges as one path, each marked edge as a line of its own.
// `closeUp`: only the edges that reach into the projection's square.
SideDrawing drawSideAsLines(const Mesh &mesh, const SideEdges &side, const char *markClass,
                            const Projection &projection, double left, bool closeUp) {
    std::string plain = "<path class=\"edge\" d=\"";
    std::string highlighted;
    for (std::size_t k = 0; k < side.edges.size(); ++k) {
        Segment s;
        if (!segmentOf(mesh, side.edges[k], projection, left, s)) continue;
        if (closeUp && besideSquare(s, projection, left)) continue;
        if (side.onlyHere[k]) {
            highlighted += "<line class=\"" + std::string(markClass) + "\" x1=\"" + number(s.x1) +
                           "\" y1=\"" + number(s.y1) + "\" x2=\"" + number(s.x2) + "\" y2=\"" +
                           number(s.y2) + "\"/>\n";
        } else {
            plain +=
                "M" + number(s.x1) + " " + number(s.y1) + "L" + number(s.x2) + " " + number(s.y2);
        }
    }
    return {plain + "\"/>\n", highlighted};
}

SideDrawing drawSideAsPanelLines(const Mesh &mesh, const SideEdges &side, const char *markClass,
                                 const Projection &projection, double left) {
    return drawSideAsLines(mesh, side, markClass, projection, left, false);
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

SideDrawing drawSideAsPixels(const Mesh &mesh, const SideEdges &side, const char *markClass,
                             const Projection &projection, double left) {
    PixelCover cover;
    for (std::size_t k = 0; k < side.edges.size(); ++k) {
        Segment s;
        if (!segmentOf(mesh, side.edges[k], projection, left, s)) continue;
        cover.cross(s, left, side.onlyHere[k] ? PixelCover::Marked : PixelCover::Plain);
    }
    return {cover.path(left, PixelCover::Plain, "edge-pixels"),
            cover.path(left, PixelCover::Marked, (std::string(markClass) + "-pixels").c_str())};
}

// The polygons that the warnings concern, each once, ascending.
std::vector<PolygonIndex> warnedPolygonsOf(const RunReport &report) {
    std::vector<PolygonIndex> polygons;
    for (const MeshWarning &warning : report.warnings) {
        polygons.insert(polygons.end(), warning.polygons.begin(), warning.polygons.end());
    }
    std::ranges::sort(polygons);
    polygons.erase(std::unique(polygons.begin(), polygons.end()), polygons.end());
    return polygons;
}

// The warned polygons of one side, filled, over its plain edges and under its marked ones: one
// element each, or, when there are many on a panel, the pixels their outlines cross. `closeUp`:
// only those that reach into the projection's square.
std::string drawWarned(const Mesh &mesh, const std::vector<PolygonIndex> &warned,
                       const Projection &projection, double left, bool closeUp) {
    std::optional<PixelCover> cover;
    if (!closeUp && warned.size() > MOST_WARNED_DRAWN) cover.emplace();
    std::string drawn;
    for (PolygonIndex index : warned) {
        if (index >= mesh.polygons.size()) continue;
        const std::vector<PointIndex> &points = mesh.polygons[index].points;
        std::vector<std::pair<double, double>> corners;
        for (PointIndex p : points) {
            double x = 0, y = 0;
            if (p < mesh.points.size() && projection.place(mesh.points[p].position, left, x, y))
                corners.emplace_back(x, y);
        }
        if (corners.empty()) continue;
        Segment extent{corners[0].first, corners[0].second, corners[0].first, corners[0].second};
        for (const auto &[x, y] : corners) {
            extent = {std::min(extent.x1, x), std::min(extent.y1, y), std::max(extent.x2, x),
                      std::max(extent.y2, y)};
        }
        if (closeUp && besideSquare(extent, projection, left)) continue;
        if (cover) {
            for (std::size_t k = 0; k < corners.size(); ++k) {
                const auto &[x1, y1] = corners[k];
                const auto &[x2, y2] = corners[(k + 1) % corners.size()];
                cover->cross({x1, y1, x2, y2}, left, PixelCover::Plain);
            }
            continue;
        }
        drawn += "<polygon class=\"warned\" points=\"";
        for (std::size_t k = 0; k < corners.size(); ++k) {
            drawn +=
                (k == 0 ? "" : " ") + number(corners[k].first) + "," + number(corners[k].second);
        }
        drawn += "\"/>\n";
    }
    return cover ? cover->path(left, PixelCover::Plain, "warned") : drawn;
}

// The region that a close-up frames, a square of the picture's plane.
struct CloseUp {
    Box window;
    double zoom = 1;    // how many times larger than on the panels
    bool part = false;  // a part of the spun region only, around one spun edge
};

// The number of edges of both sides that reach into the square of `window`.
std::size_t edgesReaching(const Mesh &before, const Mesh &after, const EditEdges &edges,
                          const ScreenAxes &axes, const Box &window) {
    const Projection projection(axes, window, 0);
    std::size_t reaching = 0;
    for (const auto &[mesh, side] :
         {std::pair{&before, &edges.before}, std::pair{&after, &edges.after}}) {
        for (const Edge &edge : side->edges) {
            Segment s;
            if (segmentOf(*mesh, edge, projection, 0, s) && !besideSquare(s, projection, 0))
                ++reaching;
        }
    }
    return reaching;
}

// The close-up of the spun region, when the panels show it small: a square around the box of the
// spun and removed edges, padded, at least as large as the longest of them (which a view may see
// end on). When the square holds more edges than are drawn one by one, it shrinks around a spun
// edge until it does not.
std::optional<CloseUp> closeUpOf(const Mesh &before, const Mesh &after, const EditEdges &edges,
                                 const ScreenAxes &axes, const Box &whole) {
    Box region;
    double longest = 0;
    std::optional<Planar> anchor;  // the middle of a spun edge, else of a removed one
    for (const auto &[mesh, side] :
         {std::pair{&after, &edges.after}, std::pair{&before, &edges.before}}) {
        for (std::size_t k = 0; k < side->edges.size(); ++k) {
            const auto [a, b] = side->edges[k];
            if (!side->onlyHere[k] || a >= mesh->points.size() || b >= mesh->points.size())
                continue;
            const Position &p = mesh->points[a].position, &q = mesh->points[b].position;
            if (!isFinite(p) || !isFinite(q)) continue;
            const Planar pp = planarOf(axes, p), pq = planarOf(axes, q);
            region.add(pp);
            region.add(pq);
            longest = std::max(longest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
            if (!anchor) anchor = Planar{(pp.across + pq.across) / 2, (pp.up + pq.up) / 2};
        }
    }
    if (region.empty || !(whole.largest() > 0)) return std::nullopt;
    const double smallest = whole.largest() / MOST_CLOSE_UP_ZOOM;
    double side = std::max(region.largest(), longest) * (1 + 2 * CLOSE_UP_PADDING);
    if (!(side > 0)) side = whole.largest() / 20;  // spun edges of no length
    side = std::max(side, smallest);
    if (!std::isfinite(side) || side * LEAST_CLOSE_UP_ZOOM > whole.largest()) return std::nullopt;
    CloseUp closeUp{squareAround(region.middle(), side), whole.largest() / side, false};
    while (edgesReaching(before, after, edges, axes, closeUp.window) > MOST_EDGES_DRAWN) {
        // Edges crowded at one spot, which no close-up could draw apart.
        if (side / 2 < smallest) return std::nullopt;
        side /= 2;
        closeUp = {squareAround(*anchor, side), whole.largest() / side, true};
    }
    return closeUp;
}

// Where the close-up lies on a panel: its square as the panel's projection maps it, at least a
// few units wide so that it shows when the close-up zooms far.
std::string closeUpFrame(const CloseUp &closeUp, const Projection &panel, double left) {
    constexpr double SMALLEST = 6;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    panel.placePlanar({closeUp.window.low.across, closeUp.window.high.up}, left, x1, y1);
    panel.placePlanar({closeUp.window.high.across, closeUp.window.low.up}, left, x2, y2);
    const double side = std::max(x2 - x1, SMALLEST);
    const double x = (x1 + x2 - side) / 2, y = (y1 + y2 - side) / 2;
    return "<rect class=\"inset-frame\" x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" +
           number(side) + "\" height=\"" + number(side) + "\"/>\n";
}

// One side's close-up: its edges and, on the right, its warned polygons, clipped to its square.
std::string drawCloseUp(const Mesh &mesh, const SideEdges &side, const char *markClass,
                        const std::vector<PolygonIndex> &warned, const Projection &projection,
                        double left) {
    const std::string clip = std::string("close-up-") + markClass;
    const std::string square = "x=\"" + number(left) + "\" y=\"" + number(projection.top()) +
                               "\" width=\"" + number(PANEL) + "\" height=\"" + number(PANEL) +
                               "\"";
    const SideDrawing lines = drawSideAsLines(mesh, side, markClass, projection, left, true);
    return "<clipPath id=\"" + clip + "\"><rect " + square + "/></clipPath>\n" +
           "<g class=\"inset\" clip-path=\"url(#" + clip + ")\">\n" + lines.plain +
           drawWarned(mesh, warned, projection, left, true) + lines.marked +
           "</g>\n<rect class=\"inset-border\" " + square + "/>\n";
}

// "qrn_Tolvanex+ on hull.lwo, layer 2 "Hull", symmetry on: 144 pairs spun". An OBJ file has
// no layers to name.
std::string titleOf(const RunReport &report) {
    const std::string shown = report.input == STANDARD_INPUT
                                  ? nameOfInput(report.input)
                                  : std::filesystem::path(report.input).filename().string();
    std::string title = report.command + " on " + shown;
    if (report.form != "OBJ") {
        title += ", layer " + std::to_string(report.layerNumber);
        if (!report.layerName.empty()) title += " \"" + report.layerName + "\"";
    }
    title += report.symmetry ? ", symmetry on: " : ", symmetry off: ";
    return title + counted(report.pairsSpun, "pair spun", "pairs spun");
}

std::string textAt(double x, double y, const std::string &content) {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\">" + content + "</text>\n";
}

}  // namespace

std::string drawBeforeAfter(const Mesh &before, const Mesh &after, const RunReport &report,
                            View view) {
    EditEdges edges;
    outcomeOf(before, after, &edges);
    return drawBeforeAfter(before, after, edges, report, view);
}

std::string drawBeforeAfter(const Mesh &before, const Mesh &after, const EditEdges &edges,
                            const RunReport &report, View view) {
    const ScreenAxes axes = screenAxesOf(view, leastExtentAxis(before));
    Box whole;
    addUsedPoints(before, axes, whole);
    addUsedPoints(after, axes, whole);
    const Projection panels(axes, whole, HEADER);
    const std::size_t edgesBefore = edges.before.edges.size();
    const std::size_t edgesAfter = edges.after.edges.size();
    const auto removed = std::size_t(std::ranges::count(edges.before.onlyHere, true));
    const auto spun = std::size_t(std::ranges::count(edges.after.onlyHere, true));
    const std::vector<PolygonIndex> warned = warnedPolygonsOf(report);
    const bool asPixels = edgesBefore + edgesAfter > MOST_EDGES_DRAWN;
    const std::optional<CloseUp> closeUp = closeUpOf(before, after, edges, axes, whole);

    // Below the panels' captions: the notes, then the close-ups and their captions.
    const double notesTop = HEADER + PANEL + CAPTION;
    const double closeUpTop = notesTop + NOTE * ((asPixels ? 1 : 0) + (warned.empty() ? 0 : 1)) +
                              (closeUp ? MARGIN / 2 : 0);
    const double height = closeUpTop + (closeUp ? PANEL + CAPTION : 0) + MARGIN;
    std::optional<Projection> closeUps;
    if (closeUp) closeUps.emplace(axes, closeUp->window, closeUpTop);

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
        ".warned { fill: #f29e1f; fill-opacity: 0.6; stroke: #c26f00; stroke-width: 1.2; "
        "stroke-linejoin: round; }\n"
        "path.warned { fill-opacity: 1; stroke: none; shape-rendering: crispEdges; }\n"
        ".inset-frame, .inset-border { fill: none; stroke: #222; stroke-width: 1.2; }\n"
        "</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += textAt(MARGIN, 26, escaped(titleOf(report)) + " (" + axes.seen + ")");

    const auto drawSide = asPixels ? drawSideAsPixels : drawSideAsPanelLines;
    // The side before is drawn on a thread of its own beside the one after: each crosses the
    // pixels of millions of edges in a large object, most of what the picture adds to a run.
    std::string sideBefore, sideAfter;
    std::exception_ptr failedBefore;
    {
        const std::jthread drawing([&] {
            try {
                const SideDrawing panel = drawSide(before, edges.before, "removed", panels, MARGIN);
                sideBefore = panel.plain + panel.marked;
                if (closeUp) {
                    sideBefore +=
                        closeUpFrame(*closeUp, panels, MARGIN) +
                        drawCloseUp(before, edges.before, "removed", {}, *closeUps, MARGIN);
                }
            } catch (...) {
                failedBefore = std::current_exception();
            }
        });
        const SideDrawing panel = drawSide(after, edges.after, "spun", panels, RIGHT_LEFT);
        sideAfter =
            panel.plain + drawWarned(after, warned, panels, RIGHT_LEFT, false) + panel.marked;
        if (closeUp) {
            sideAfter += closeUpFrame(*closeUp, panels, RIGHT_LEFT) +
                         drawCloseUp(after, edges.after, "spun", warned, *closeUps, RIGHT_LEFT);
        }
    }  // joined here, also when the side after could not be drawn
    if (failedBefore) std::rethrow_exception(failedBefore);
    svg += sideBefore;
    svg += sideAfter;

    const double captionY = HEADER + PANEL + 22;
    svg += textAt(MARGIN, captionY,
                  "before: " + counted(removed, "edge that goes", "edges that go") +
                      (asPixels ? " away, blue" : " away, dashed blue"));
    svg += textAt(RIGHT_LEFT, captionY,
                  "after: " + counted(spun, "spun edge", "spun edges") + ", red");
    double noteY = notesTop;
    if (asPixels) {
        noteY += NOTE;
        svg += textAt(MARGIN, noteY,
                      counted(edgesBefore, "edge", "edges") + " before, " +
                          std::to_string(edgesAfter) +
                          " after: drawn as the pixels they cross, in colour where a removed or "
                          "spun edge crosses");
    }
    if (!warned.empty()) {
        noteY += NOTE;
        svg += textAt(
            MARGIN, noteY,
            "after, filled orange: " + counted(warned.size(), "polygon that the warnings concern",
                                               "polygons that the warnings concern"));
    }
    if (closeUp) {
        const std::string what =
            std::string(closeUp->part ? ", close up on a part of the spun region, "
                                      : ", close up, ") +
            "enlarged " + std::to_string(std::lround(closeUp->zoom)) + " times";
        const double closeUpCaptionY = closeUpTop + PANEL + 22;
        svg += textAt(MARGIN, closeUpCaptionY, "before" + what);
        svg += textAt(RIGHT_LEFT, closeUpCaptionY, "after" + what);
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace tolvanex
