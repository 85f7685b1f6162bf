// Selection by the --select terms: the union of what the terms pick, and errors that say why.
#include "tool/commands/selection.h"
#include "tool/errors.h"
#include "tool/forms/obj.h"

#include <gtest/gtest.h>

namespace tolvanex {
namespace {

// Four polygons (of one point each: selection looks at tags only) with surfaces, parts and
// groups; the last one untagged.
Mesh taggedPolygons() {
    Mesh mesh;
    // Each polygon below has index 0 as its only point, so the mesh needs this one point for that
    // index to be in range.
    mesh.points.resize(1);
    const struct {
        const char *surface, *part, *group, *object;
    } tags[] = {{"Skin", "Arm", "Left", "Spider"},
                {"Skin", "Leg", "Right", "Spider"},
                {"Bone", "Arm", "Right", "Fly"},
                {"", "", "", ""}};
    for (const auto &t : tags) {
        Polygon polygon;
        polygon.points = {0};
        polygon.surface = t.surface;
        polygon.part = t.part;
        polygon.group = t.group;
        polygon.object = t.object;
        mesh.polygons.push_back(polygon);
    }
    return mesh;
}

// Builds a fresh mesh on each call, parses every term before applying any, and returns the flags
// in polygon order. A ToolError from either step passes through to the caller, which the test of
// usage errors relies on.
std::vector<bool> selectedAfter(const std::vector<std::string> &texts) {
    Mesh mesh = taggedPolygons();
    // Cases such as "group:Right" expect false for polygon 0, so a flag left over from before the
    // selection would fail them.
    mesh.polygons[0].selected = true;  // what the file said does not matter
    std::vector<SelectionTerm> terms;
    for (const std::string &text : texts) terms.push_back(parseSelectionTerm(text));
    applySelection(mesh, terms);
    std::vector<bool> selected;
    for (const Polygon &polygon : mesh.polygons) selected.push_back(polygon.selected);
    return selected;
}

TEST(Selection, PicksTheUnionOfItsTerms) {
    // No terms at all select everything, while "surface:" with an empty name picks just the
    // untagged polygon. Terms add up: "object:Spider" picks polygons 0 and 1 and "group:Left"
    // picks 0, giving 0 and 1, where an intersection would leave only 0.
    const struct {
        std::vector<std::string> terms;
        std::vector<bool> selected;
    } cases[] = {
        {{}, {true, true, true, true}},
        {{"all"}, {true, true, true, true}},
        {{"surface:Skin"}, {true, true, false, false}},
        {{"part:Arm"}, {true, false, true, false}},
        {{"group:Right"}, {false, true, true, false}},
        {{"object:Fly"}, {false, false, true, false}},
        {{"object:Spider", "group:Left"}, {true, true, false, false}},
        {{"surface:"}, {false, false, false, true}},
        {{"surface:Bone", "group:Left"}, {true, false, true, false}},
        {{"part:Leg", "all"}, {true, true, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.terms));
        EXPECT_EQ(selectedAfter(c.terms), c.selected);
    }
}

// An OBJ face is in every group its last `g` line names; an LWO part is one name, spaces and all.
TEST(Selection, EachNameOfAnObjGroupLinePicksItsFaces) {
    // The three faces share their corners and differ only in groups: the first is in side and top,
    // the second in top, and the third, after a bare `g`, in none.
    const Mesh obj = readObj(
                         "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                         "g side  top\nf 1 2 3\ng top\nf 1 2 3\ng\nf 1 2 3\n")
                         .mesh;
    Mesh lwo = obj;
    // The stored names stay the same and only their reading changes: "part:top" picks faces 0 and
    // 1 of the OBJ mesh, but here only face 1, since face 0 is now the single name "side top".
    lwo.partNameLists = false;
    const struct {
        const Mesh *mesh;
        std::string term;
        std::vector<bool> selected;
    } cases[] = {
        {&obj, "group:side", {true, false, false}},     {&obj, "group:top", {true, true, false}},
        {&obj, "part:top", {true, true, false}},        {&obj, "group:", {false, false, true}},
        {&lwo, "group:side top", {true, false, false}}, {&lwo, "part:top", {false, true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.term);
        // applySelection writes the flags into the mesh it is given, so each case works on a copy
        // and leaves the shared one as it was.
        Mesh mesh = *c.mesh;
        applySelection(mesh, {parseSelectionTerm(c.term)});
        std::vector<bool> selected;
        for (const Polygon &polygon : mesh.polygons) selected.push_back(polygon.selected);
        EXPECT_EQ(selected, c.selected);
    }
    // A misspelt name is told with the names one by one.
    Mesh mesh = obj;
    try {
        applySelection(mesh, {parseSelectionTerm("group:side top")});
        ADD_FAILURE() << "selected";
    } catch (const ToolError &error) {
        // A name appears once however many faces carry it, as top does here, and the empty name
        // stands for the face after the bare `g`.
        EXPECT_EQ(std::string(error.what()),
                  "--select group:side top: no polygon has that group; the group names are \"\", "
                  "\"side\", \"top\"");
    }
}

// The last two cases need the mesh's names, so their errors come from applySelection.
// "surface:Skin" with "surface:skin" shows that names are case-sensitive and that one unmatched
// term fails the whole selection even when another matches.
TEST(Selection, UnknownTermsAndNamesAreUsageErrors) {
    const struct {
        std::vector<std::string> terms;
        const char *error;
    } cases[] = {
        {{"everything"},
         "--select everything: expected all, surface:NAME, part:NAME, group:NAME or object:NAME"},
        {{"Skin"},
         "--select Skin: expected all, surface:NAME, part:NAME, group:NAME or object:NAME"},
        // A kind without its colon names no term, though a surface may be named "surface".
        {{"surface"},
         "--select surface: expected all, surface:NAME, part:NAME, group:NAME or object:NAME"},
        {{"material:Skin"},
         "--select material:Skin: expected all, surface:NAME, part:NAME, group:NAME or "
         "object:NAME"},
        {{"surface:Skin", "surface:skin"},
         "--select surface:skin: no polygon has that surface; the surface names are \"\", "
         "\"Bone\", \"Skin\""},
        {{"object:Ant"},
         "--select object:Ant: no polygon has that object; the object names are \"\", \"Fly\", "
         "\"Spider\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        try {
            selectedAfter(c.terms);
            // Reached only when nothing was thrown; without it a wrongly accepted term would pass
            // unnoticed.
            ADD_FAILURE() << "selected";
        } catch (const ToolError &error) {
            EXPECT_EQ(error.code(), ExitCode::Usage);
            // Both sides are C strings, which EXPECT_EQ would compare by address; the std::string
            // makes it compare the text.
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
}

}  // namespace
}  // namespace tolvanex
