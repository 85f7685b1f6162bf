/*
 * Draws a mesh before and after an edit as one SVG text with two panels side by side. The points
 * used by polygons give a bounding box, its thinnest axis becomes the view direction, and one
 * projection built from both meshes places the edges of either side. Edges found on one side only
 * are drawn highlighted over the rest. Data that cannot be drawn, such as an index past the point
 * list or a coordinate that is not finite, is skipped rather than reported.
 */
#include "standin/tool/svg.h"

#include "standin/tool/edit_outcome.h"
#include "standin/tool/wording.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>
#include <utility>

namespace standin::tool {

namespace {

constexpr double PANEL = 480;  // each side's drawing area, in SVG units
constexpr double MARGIN = 20;
constexpr double HEADER = 40;   // title
constexpr double CAPTION = 30;  // "before" / "after" under each side
// Two panels with a margin left, between and right: 3 * 20 + 2 * 480 = 1020 units.
constexpr double WIDTH = 3 * MARGIN + 2 * PANEL;
constexpr double HEIGHT = HEADER + PANEL + CAPTION + MARGIN;

// An axis-aligned box; low and high mean nothing while empty is true.
struct Bounds {
    std::array<double, 3> low{}, high{};
    bool empty = true;

    void add(const std::array<double, 3> &p) {
        // One infinite or NaN coordinate would spoil the scale of the whole picture, so such a
        // point is left out entirely.
        if (!std::all_of(p.begin(), p.end(), [](double c) { return std::isfinite(c); })) return;
        for (int k = 0; k < 3; ++k) {
            // The first point replaces the initial zeros; otherwise the box would always reach to
            // the origin.
            low[k] = empty ? p[k] : std::min(low[k], p[k]);
            high[k] = empty ? p[k] : std::max(high[k], p[k]);
        }
        empty = false;
    }
    double extent(int axis) const { return empty ? 0.0 : high[axis] - low[axis]; }
};

// Points that no polygon uses do not count, so a stray one cannot shrink the drawing.
Bounds boundsOfUsedPoints(const Mesh &mesh) {
    Bounds bounds;
    for (const Polygon &polygon : mesh.polygons) {
        for (PointIndex p : polygon.points) {
            if (p < mesh.points.size()) bounds.add(mesh.points[p].position);
        }
    }
    return bounds;
}

std::string escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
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
            // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
            // negative there and be dropped.
            default:
                // Control characters are not allowed in XML text.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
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
        // Both axes share one scale, which keeps proportions. Extents of 4 and 2 give 480 / 4 =
        // 120, a drawing 480 wide and 240 high; a single point or an empty box gets 1 instead of a
        // division by zero.
        const double largest = std::max(bounds.extent(across_), bounds.extent(up_));
        scale_ = largest > 0 ? PANEL / largest : 1.0;
    }

    // False when the position has a coordinate that is not finite.
    bool place(const std::array<double, 3> &p, double left, double &x, double &y) const {
        if (!std::isfinite(p[across_]) || !std::isfinite(p[up_])) return false;
        const double usedWidth = bounds_.extent(across_) * scale_;
        const double usedHeight = bounds_.extent(up_) * scale_;
        x = left + (PANEL - usedWidth) / 2 + (p[across_] - bounds_.low[across_]) * scale_;
        // SVG's y grows downwards, so height is subtracted from the drawing's bottom. With a used
        // height of 240, the lowest point lands at 40 + 120 + 240 = 400 and the highest at 160.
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

// On false the segment may be unset or half filled and must not be used.
bool segmentOf(const Mesh &mesh, const Edge &edge, const Projection &projection, double left,
               Segment &segment) {
    if (edge.first >= mesh.points.size() || edge.second >= mesh.points.size()) return false;
    return projection.place(mesh.points[edge.first].position, left, segment.x1, segment.y1) &&
           projection.place(mesh.points[edge.second].position, left, segment.x2, segment.y2);
}

// The marked list must be sorted, as it is searched by bisection.
std::string drawSide(const Mesh &mesh, const std::vector<Edge> &edges, const std::vector<Edge> &marked,
                     const char *markClass, const Projection &projection, double left) {
    std::string plain = "<path class=\"edge\" d=\"";
    std::string highlighted;
    for (const Edge &edge : edges) {
        Segment s;
        if (!segmentOf(mesh, edge, projection, left, s)) continue;
        if (std::binary_search(marked.begin(), marked.end(), edge)) {
            highlighted += "<line class=\"" + std::string(markClass) + "\" x1=\"" + number(s.x1) +
                           "\" y1=\"" + number(s.y1) + "\" x2=\"" + number(s.x2) + "\" y2=\"" +
                           number(s.y2) + "\"/>\n";
        } else {
            // Each plain edge is its own move and line within one shared path, so edges are not
            // joined and a large mesh does not need an element for each.
            plain +=
                "M" + number(s.x1) + " " + number(s.y1) + "L" + number(s.x2) + " " + number(s.y2);
        }
    }
    // Later elements paint over earlier ones, so the highlighted lines come last.
    return plain + "\"/>\n" + highlighted;
}

// The strict comparison settles ties in the order z, y, x; an empty box gives z.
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
    Bounds bounds = boundsOfUsedPoints(before);
    // Taken before the box is widened below, so the axis depends on the first mesh alone and
    // agrees with leastExtentAxis(before).
    const int axis = leastExtentAxisOf(bounds);
    const Bounds afterBounds = boundsOfUsedPoints(after);
    // An empty box still holds zeros, and adding them would pull the origin into the picture.
    if (!afterBounds.empty) {
        bounds.add(afterBounds.low);
        bounds.add(afterBounds.high);
    }
    // Shared by both sides, so an unmoved point sits at the same place in each panel.
    const Projection projection(bounds, axis);
    const std::vector<Edge> edgesBefore = edgesOf(before);
    const std::vector<Edge> edgesAfter = edgesOf(after);
    const std::vector<Edge> spun = edgesOnlyIn(edgesAfter, edgesBefore);
    const std::vector<Edge> removed = edgesOnlyIn(edgesBefore, edgesAfter);
    const double rightLeft = 2 * MARGIN + PANEL;
    const char *axisNames[] = {"x", "y", "z"};

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(WIDTH) + "\" height=\"" +
           number(HEIGHT) + "\" viewBox=\"0 0 " + number(WIDTH) + " " + number(HEIGHT) + "\">\n";
    // The class names here must match those passed to drawSide.
    svg +=
        "<style>\n"
        "text { font-family: sans-serif; font-size: 15px; fill: #222; }\n"
        ".edge { fill: none; stroke: #8a94a6; stroke-width: 0.8; }\n"
        ".removed { stroke: #1f6fd1; stroke-width: 2.2; stroke-dasharray: 5 3; }\n"
        ".spun { stroke: #d1261f; stroke-width: 2.6; }\n"
        "</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + number(MARGIN) + "\" y=\"26\">" + escaped(title) + " (seen along " +
           axisNames[axis] + ")</text>\n";
    svg += drawSide(before, edgesBefore, removed, "removed", projection, MARGIN);
    svg += drawSide(after, edgesAfter, spun, "spun", projection, rightLeft);
    // The text baseline, 40 + 480 + 22 = 542, falls inside the caption band below the panels.
    const std::string captionY = number(HEADER + PANEL + 22);
    svg += "<text x=\"" + number(MARGIN) + "\" y=\"" + captionY +
           "\">before: " + counted(removed.size(), "edge that goes", "edges that go") +
           " away, dashed blue</text>\n";
    svg += "<text x=\"" + number(rightLeft) + "\" y=\"" + captionY +
           "\">after: " + counted(spun.size(), "spun edge", "spun edges") + ", red</text>\n";
    svg += "</svg>\n";
    return svg;
}

}  // namespace standin::tool
