#include "tool/commands/selection.h"

#include "tool/errors.h"

#include <set>

namespace tolvanex {

namespace {

const char *kindName(SelectionTerm::Kind kind) {
    switch (kind) {
        case SelectionTerm::Kind::Surface:
            return "surface";
        case SelectionTerm::Kind::Part:
            return "part";
        case SelectionTerm::Kind::Group:
            return "group";
        case SelectionTerm::Kind::Object:
            return "object";
        case SelectionTerm::Kind::All:
            break;
    }
    return "all";
}

const std::string &tagOf(const Polygon &polygon, SelectionTerm::Kind kind) {
    switch (kind) {
        case SelectionTerm::Kind::Surface:
            return polygon.surface;
        case SelectionTerm::Kind::Part:
            return polygon.part;
        case SelectionTerm::Kind::Object:
            return polygon.object;
        default:
            return polygon.group;
    }
}

bool picks(const SelectionTerm &term, const Polygon &polygon) {
    return term.kind == SelectionTerm::Kind::All || tagOf(polygon, term.kind) == term.name;
}

}  // namespace

SelectionTerm parseSelectionTerm(const std::string &text) {
    if (text == "all") return {};
    const std::size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    for (auto candidate : {SelectionTerm::Kind::Surface, SelectionTerm::Kind::Part,
                           SelectionTerm::Kind::Group, SelectionTerm::Kind::Object}) {
        if (colon != std::string::npos && kind == kindName(candidate)) {
            return {candidate, text.substr(colon + 1)};
        }
    }
    throw ToolError(
        ExitCode::Usage,
        "--select " + text + ": expected all, surface:NAME, part:NAME, group:NAME or object:NAME");
}

void applySelection(Mesh &mesh, const std::vector<SelectionTerm> &terms) {
    for (Polygon &polygon : mesh.polygons) polygon.selected = terms.empty();
    for (const SelectionTerm &term : terms) {
        bool picked = false;
        for (Polygon &polygon : mesh.polygons) {
            if (!picks(term, polygon)) continue;
            polygon.selected = true;
            picked = true;
        }
        if (picked || term.kind == SelectionTerm::Kind::All) continue;
        std::set<std::string> names;
        for (const Polygon &polygon : mesh.polygons) names.insert(tagOf(polygon, term.kind));
        std::string known;
        for (const std::string &name : names) {
            known += (known.empty() ? "" : ", ") + ("\"" + name + "\"");
        }
        throw ToolError(ExitCode::Usage,
                        std::string("--select ") + kindName(term.kind) + ":" + term.name +
                            ": no polygon has that " + kindName(term.kind) + "; the " +
                            kindName(term.kind) + " names are " +
                            (known.empty() ? "none (the layer has no polygons)" : known));
    }
}

}  // namespace tolvanex
