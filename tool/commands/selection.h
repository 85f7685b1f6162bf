// Which polygons of the mesh are selected when the command runs: the union of the --select terms.
#ifndef TOLVANEX_TOOL_SELECTION_H
#define TOLVANEX_TOOL_SELECTION_H

#include "tool/mesh_names.h"

#include <string>
#include <vector>

namespace tolvanex {

struct SelectionTerm {
    enum class Kind { All, Surface, Part, Group, Object };
    Kind kind = Kind::All;
    std::string name;  // for the named kinds; may be empty (untagged polygons)
};

// "all", "surface:NAME", "part:NAME", "group:NAME" or "object:NAME" (OBJ `o` names); NAME is
// everything after the first colon.
// Throws ToolError (usage) for anything else.
SelectionTerm parseSelectionTerm(const std::string &text);

// Selects the polygons that any of `terms` picks and deselects the others; no terms selects
// every polygon. Throws ToolError (usage) for a named term that picks no polygon, with the names
// the mesh has, since a misspelt name would otherwise look like a selection the module refused.
void applySelection(Mesh &mesh, const std::vector<SelectionTerm> &terms);

}  // namespace tolvanex

#endif
