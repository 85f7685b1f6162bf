// OBJ objects: reading one into the stand-in host's mesh through tinyobjloader, and writing the
// edited mesh back.
//
// tinyobjloader parses the numbers, the faces (not triangulated) and the groups. A light scan of
// the lines of the file goes with it, for what the library does not report: the line of each
// face (for errors), the material named by each usemtl (the .mtl file is not read, so a missing
// one loses nothing), and the text of the statements that writing copies.
//
// What the mesh gets:
// - every `v` as a point, every `f` as a polygon (selected or not is left to the caller);
// - a face's `usemtl` material as its surface, its `g` or `o` name as its part and its group;
// - the `vt` of the corners as one UV map named "Texture": each point's per-point value is the
//   value most of its corners use (the first of them on a tie), every corner that uses another
//   value has it as a per-polygon value.
//
// Writing gives each corner its per-polygon value, or else its point's per-point value, and
// copies the `mtllib`, `v`, `g`, `o`, `usemtl` and `s` lines as they were, so positions keep
// their digits. Normals (`vn`) and comments are not carried; the host recomputes normals. Faces
// of fewer than 3 or more than 255 corners, line (`l`) and point (`p`) elements, and corners
// that name no vertex are errors with their line, as they cannot be carried through.
#ifndef TOLVANEX_STANDIN_TOOL_OBJ_H
#define TOLVANEX_STANDIN_TOOL_OBJ_H

#include "standin/mesh.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace standin::tool {

inline constexpr const char *OBJ_UV_MAP_NAME = "Texture";

struct ObjObject {
    Mesh mesh;

    // Per polygon: the statements in force at its face (indices into statementLines, -1 for
    // none) and whether its corners carry texture coordinates.
    struct FaceContext {
        int group = -1;
        int material = -1;
        int smoothing = -1;
        bool textured = false;
    };
    std::vector<std::string> libraryLines;    // the mtllib lines
    std::vector<std::string> vertexLines;     // the `v` line of each point
    std::vector<std::string> statementLines;  // g, o, usemtl and s lines
    std::vector<FaceContext> faces;
    std::map<std::uint64_t, std::string> texcoordText;  // a UV value's `vt` line, by value bits
};

// Reads an OBJ object from its text. Throws FormatError naming the line where it can.
ObjObject readObj(const std::string &text);

// The OBJ text of `edited`, which must be the object's mesh with only polygon point lists and
// per-polygon UV values changed. Throws FormatError when it cannot be written faithfully.
std::string writeObj(const ObjObject &object, const Mesh &edited);

}  // namespace standin::tool

#endif
