// OBJ objects: reading one into the stand-in host's mesh, and writing the edited mesh back.
//
// The reader is strict, since a guess about a bad line would edit another object than the one in
// the file: every statement it reads is checked whole, numbers are parsed by std::from_chars
// (exact, and never wrapping), and an error names the line. A line that ends in `\` goes on in
// the next one (not in comments); one that goes on into nothing or blank lines is no statement.
//
// What the mesh gets:
// - every `v` as a point (x y z; further numbers, such as w or a colour, are checked and kept in
//   the file), every `f` as a polygon (selected or not is left to the caller);
// - a face's `usemtl` material as its surface, the names of its `g` line as its part and its
//   group (a list of names, one space between two: Mesh::partNameLists), its `o` name as its
//   object;
// - the `vt` of the corners as one UV map named "Texture": each point's per-point value is the
//   value most of its corners use (the first of them on a tie), every corner that uses another
//   value has it as a per-polygon value.
//
// Errors: a `v` or `vn` of fewer than three numbers, a `vt` of none, a word that is no finite
// number; a face of fewer than 3 corners, a corner that is not v, v/vt, v//vn or v/vt/vn, an
// index that is zero, no number, or names no element of the file (however many digits it has);
// texture coordinates on some corners of a face only; line (`l`) and point (`p`) elements, which
// cannot be carried through; a first word that is not text; a file without faces. A statement of
// any other keyword (free-form geometry, `vp`, ...) is legal OBJ that the tool does not read: a
// warning, and the line is written back as it is.
//
// Writing copies the file as it was read, byte for byte, every line with its own line end, and
// replaces only the faces whose corners changed. Such a face is written `f v/vt/vn ...` with
// absolute indices: each corner's texture coordinate is the point's per-polygon value in the
// edited mesh, or else its per-point value, written with a `vt` line of the file that has that
// value (new values get new `vt` lines after the last one). Normals are no UV map the command
// carries: a corner keeps its normal when its point was in the face before, a point that came
// from another face takes the normal it has throughout the file, if it has one; a face that
// cannot have a normal at every corner is written without normals, which readers then compute.
// A face that names a point at two corners of different values holds one of them in the mesh:
// while its points and that value are unchanged, each corner keeps the file's `vt`; spun, it is
// an error. So is a face that would have corners with and without texture coordinates.
#ifndef TOLVANEX_TOOL_OBJ_H
#define TOLVANEX_TOOL_OBJ_H

#include "tool/mesh_names.h"
#include "tool/files/output_stream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvanex {

class InputCopy;  // file_io.h

inline constexpr const char *OBJ_UV_MAP_NAME = "Texture";

struct ObjObject {
    Mesh mesh;

    // The index of a `v`, `vt` or `vn` line, counted from 0; NO_INDEX for none.
    using Index = std::uint32_t;
    static constexpr Index NO_INDEX = ~Index{0};
    // The most elements of each kind a file can have: the indices above are kept for the writer.
    static constexpr std::size_t MAX_ELEMENTS = NO_INDEX - 2;
    // A face corner as the file gives it.
    struct Corner {
        PointIndex vertex = 0;
        Index texcoord = NO_INDEX;
        Index normal = NO_INDEX;

        friend bool operator==(const Corner &, const Corner &) = default;
    };
    // A face (one per polygon): where its corners are in `cornerTexcoords` and `cornerNormals`,
    // and where its statement stands in the text, from the first byte of its first line to the
    // end of its last line, the line end excluded. Its corners' vertices are its polygon's points
    // in `mesh`, which a writer must be given as it was read.
    struct Face {
        std::uint64_t begin = 0;
        std::uint64_t firstCorner = 0;
        std::uint32_t length = 0;  // of its statement
        bool textured = false;     // whether its corners have texture coordinates

        std::size_t end() const { return std::size_t(begin + length); }
    };
    // The longest face statement, in bytes, that a Face holds.
    static constexpr std::size_t MAX_FACE_STATEMENT = ~std::uint32_t{0};

    std::vector<std::uint8_t> bytes;  // the file as read; empty once let go (ObjText::LetGo)
    std::vector<Face> faces;
    // The `vt` and the `vn` of each corner of every face, in file order; a list is empty where
    // no corner has one, as in a file without normals.
    std::vector<Index> cornerTexcoords;
    std::vector<Index> cornerNormals;
    std::vector<UvValue> texcoords;     // the value of each `vt` line
    std::size_t afterTexcoords = 0;     // where new `vt` lines go: after the last one, or 0
    bool lastTexcoordEnded = true;      // whether the last `vt` line has a line end
    std::string lineEnd = "\n";         // the file's first line end, for the lines writing adds
    std::vector<std::string> warnings;  // "line 7: ...", for the statements not read

    // The file as text.
    std::string_view text() const {
        return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
    }
    std::size_t cornerCount(std::size_t face) const { return mesh.polygons[face].points.size(); }
    // Corner `c` of face `face`.
    Corner corner(std::size_t face, std::size_t c) const {
        const std::size_t at = std::size_t(faces[face].firstCorner) + c;
        return {mesh.polygons[face].points[c],
                cornerTexcoords.empty() ? NO_INDEX : cornerTexcoords[at],
                cornerNormals.empty() ? NO_INDEX : cornerNormals[at]};
    }
    // The corners of face `face`, into `corners`.
    void cornersOf(std::size_t face, std::vector<Corner> &corners) const {
        const std::size_t count = cornerCount(face);
        corners.resize(count);
        for (std::size_t c = 0; c < count; ++c) corners[c] = corner(face, c);
    }
};

// What becomes of a file's text once it is read: kept in the object, or let go (its writer then
// copies from the file read again) before the rest of the object is made, so that the text and
// the maps made from it are not held at once.
enum class ObjText { Kept, LetGo };

// Reads an OBJ object from the bytes of its file. Throws FormatError naming the line where it
// can.
ObjObject readObj(std::vector<std::uint8_t> bytes, ObjText text = ObjText::Kept);
// The same, of a copy of the text.
ObjObject readObj(std::string_view text);

// Appends the OBJ text of `edited` to `out`, which must be the object's mesh with only polygon
// point lists and per-polygon UV values changed; `out` is not finished. Throws FormatError when
// it cannot be written faithfully, before anything is appended.
void writeObj(const ObjObject &object, const Mesh &edited, OutputStream &out);
// The same, with the file's bytes as read copied from `input` (the object's text, or the file
// read again) rather than from the object's text, which may have been let go.
void writeObj(const ObjObject &object, const Mesh &edited, OutputStream &out, InputCopy &input);
// The same, as one string.
std::string writeObj(const ObjObject &object, const Mesh &edited);

// The line, counted from 1 as the reader counts lines (each \n, \r\n or \r ends one), on which
// the statement of each face of `faces` begins, in the order given: for a message that points a
// person at a face. The text is read from `input` (the object's text, or the file read again).
std::vector<std::size_t> faceLines(const ObjObject &object, const InputCopy &input,
                                   std::span<const PolygonIndex> faces);

}  // namespace tolvanex

#endif
