// Which polygons of the mesh are selected when the command runs: the union of the --select terms.
#ifndef TOLVANEX_TOOL_SELECTION_H
#define TOLVANEX_TOOL_SELECTION_H

#include "tool/mesh_names.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvanex {

struct SelectionTerm {
    enum class Kind { All, Surface, Part, Group, Object };
    Kind kind = Kind::All;
    std::string name;  // for the named kinds; may be empty (untagged polygons)
};

// The names that a polygon's tag of `kind` (not All) stands for, into `names`: the tag itself,
// or, where the mesh's parts and groups are lists of names (OBJ: Mesh::partNameLists), each name
// of a part's or group's list. An untagged polygon has the one name "". The names are views of
// the mesh's Name texts, which last as long as the process.
void tagNames(const Mesh &mesh, const Polygon &polygon, SelectionTerm::Kind kind,
              std::vector<std::string_view> &names);

// "all", "surface:NAME", "part:NAME", "group:NAME" or "object:NAME" (OBJ `o` names); NAME is
// everything after the first colon.
// Throws ToolError (usage) for anything else.
SelectionTerm parseSelectionTerm(const std::string &text);

// Selects the polygons that any of `terms` picks and deselects the others; no terms selects
// every polygon. A named term picks the polygons that have its name among their tagNames. Throws
// ToolError (usage) for a named term that picks no polygon, with the names the mesh has, since a
// misspelt name would otherwise look like a selection the module refused.
void applySelection(Mesh &mesh, const std::vector<SelectionTerm> &terms);

}  // namespace tolvanex

#endif
