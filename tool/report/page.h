// The page of an edit: one self-contained HTML file that shows the object before and after in 3-D
// in a browser, with no network (three.js and the viewer are in it).
//
// The mesh goes into the page as base64 of compact binary arrays, each in a <script
// type="application/octet-stream"> element whose id names it, decoded by the page's script:
//
//   tolvanex-points           every point once, x y z as little-endian float32
//   tolvanex-sizes            the after mesh's polygon sizes, as runs: (size, polygons in a row)
//   tolvanex-corners          the after mesh's corners, polygon after polygon
//   tolvanex-changed          the polygons the edit changed, ascending
//   tolvanex-changed-sizes    their sizes before the edit
//   tolvanex-changed-corners  their corners before the edit
//   tolvanex-spun             the spun edges (point pairs), the after mesh's edges the before
//   lacked tolvanex-removed          the edges that went away, the before mesh's edges the after
//   lacks tolvanex-warned-K         the polygons of the run's K-th warning, ascending
//
// Each array is deflated (a zlib stream) before its base64: the page inflates it with the
// browser's DecompressionStream. Every number but the points is an unsigned LEB128 varint;
// ascending lists hold the difference from the number before, point indices the zigzag of that
// difference, so that a grid's indices take a byte or two each. The counts that tell where each
// array ends, the names, the summary and the warnings are JSON in <script type="application/json"
// id="tolvanex-run">.
#ifndef TOLVANEX_TOOL_REPORT_PAGE_H
#define TOLVANEX_TOOL_REPORT_PAGE_H

#include "tool/commands/edit_outcome.h"
#include "tool/mesh_names.h"
#include "tool/report/run_report.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tolvanex {

// The warned polygons the page lists by name, at most; it shades all of them.
constexpr std::size_t PAGE_LISTED_AT_MOST = 1000;

// Every polygon that one of the warnings concerns, ascending, each once.
std::vector<PolygonIndex> warnedPolygonsOf(const std::vector<MeshWarning> &warnings);

struct PageContent {
    const Mesh &before;
    const Mesh &after;
    const EditEdges &edges;  // as outcomeOf(before, after, &edges) gave them
    const RunReport &report;
    std::string fileName;  // the input as the title names it
    std::string summary;   // the summary line, as the tool prints it
    // The first PAGE_LISTED_AT_MOST warned polygons' lines in an OBJ file, in order; empty for
    // an LWO object.
    std::vector<std::size_t> listedLines;
};

// The HTML text of the page.
std::string drawPage(const PageContent &content);

}  // namespace tolvanex

#endif
