/*
 * Turns --select terms into the selected flag of each polygon. A term's text is parsed into a kind
 * and a name, then applySelection tests the terms one after another against the polygons and adds
 * up what they pick. Matching and the error text for a term without a match split tags by the same
 * rules, so the names a user is told are names that would match.
 */
#include "tool/commands/selection.h"

#include "tool/errors.h"

#include <set>

namespace tolvanex {

namespace {

// These words are both the prefixes that parseSelectionTerm accepts and the wording of the error
// messages, so changing one changes the command line's syntax.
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
            // Group lands here; All would too, but picks and applySelection both deal with All
            // before a tag is looked up.
            return polygon.group;
    }
}

bool isListed(const Mesh &mesh, SelectionTerm::Kind kind) {
    return mesh.partNameLists &&
           (kind == SelectionTerm::Kind::Part || kind == SelectionTerm::Kind::Group);
}

// Calls `each` with every name of a list, one space between two; "" for an empty list.
template <typename Each>
void forEachListed(std::string_view list, Each each) {
    if (list.empty()) each(list);
    while (!list.empty()) {
        const std::size_t space = list.find(' ');
        each(list.substr(0, space));
        // The last name has no space after it, so the whole rest goes and the loop ends. "a b"
        // gives "a", then "b".
        list.remove_prefix(space == std::string_view::npos ? list.size() : space + 1);
    }
}

bool picks(const Mesh &mesh, const SelectionTerm &term, const Polygon &polygon) {
    if (term.kind == SelectionTerm::Kind::All) return true;
    const std::string &tag = tagOf(polygon, term.kind);
    if (!isListed(mesh, term.kind)) return tag == term.name;
    bool found = false;
    forEachListed(tag, [&](std::string_view name) { found = found || name == term.name; });
    return found;
}

}  // namespace

void tagNames(const Mesh &mesh, const Polygon &polygon, SelectionTerm::Kind kind,
              std::vector<std::string_view> &names) {
    // applySelection passes the same vector for one polygon after another, so the previous
    // polygon's names must go first.
    names.clear();
    const std::string &tag = tagOf(polygon, kind);
    if (!isListed(mesh, kind)) {
        names.push_back(tag);
        return;
    }
    forEachListed(tag, [&](std::string_view name) { names.push_back(name); });
}

SelectionTerm parseSelectionTerm(const std::string &text) {
    if (text == "all") return {};
    const std::size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    for (auto candidate : {SelectionTerm::Kind::Surface, SelectionTerm::Kind::Part,
                           SelectionTerm::Kind::Group, SelectionTerm::Kind::Object}) {
        // Without a colon, substr yields the whole text, so a bare "surface" would equal a kind;
        // the colon test refuses it. "part:a:b" gives the name "a:b".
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
            if (!picks(mesh, term, polygon)) continue;
            polygon.selected = true;
            picked = true;
        }
        // All is no error even when the mesh has no polygons to pick.
        if (picked || term.kind == SelectionTerm::Kind::All) continue;
        // The set drops duplicates and sorts the names for the message.
        std::set<std::string_view> names;
        std::vector<std::string_view> ofPolygon;
        for (const Polygon &polygon : mesh.polygons) {
            tagNames(mesh, polygon, term.kind, ofPolygon);
            names.insert(ofPolygon.begin(), ofPolygon.end());
        }
        std::string known;
        for (const std::string_view name : names) {
            known += (known.empty() ? "" : ", ") + ("\"" + std::string(name) + "\"");
        }
        throw ToolError(ExitCode::Usage,
                        std::string("--select ") + kindName(term.kind) + ":" + term.name +
                            ": no polygon has that " + kindName(term.kind) + "; the " +
                            kindName(term.kind) + " names are " +
                            (known.empty() ? "none (the layer has no polygons)" : known));
    }
}

}  // namespace tolvanex
