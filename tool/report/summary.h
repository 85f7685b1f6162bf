// What a run tells a person, as text made from its RunReport alone: the summary of what was
// selected and spun and what was written, and the warnings of what the spin left behind, each
// pointing at the first few polygons it concerns.
#ifndef TOLVANEX_TOOL_REPORT_SUMMARY_H
#define TOLVANEX_TOOL_REPORT_SUMMARY_H

#include "tool/report/run_report.h"

#include <cstddef>
#include <string>

namespace tolvanex {

// How many polygons a warning's text names before it counts the rest.
constexpr std::size_t POLYGONS_NAMED = 5;

// "1 pair spun", "3 pairs spun".
std::string pairsSpunText(const RunReport &report);

// The summary line of a run whose command ran to its end, then what was written: "wrote OUTPUT"
// (or "dry run: ..." in a dry run), "wrote PICTURE" and "wrote PAGE"; each line ends in a newline.
std::string summaryText(const RunReport &report);

// A line per warning, "tolvanex: warning: 5 polygons now repeat the points of another polygon:
// polygon 12 (line 40) at (0.5, 0, 1), ..., and 4 more", and the hint of what to do; empty
// without warnings.
std::string warningsText(const RunReport &report);

}  // namespace tolvanex

#endif
