// An object file of either format the tool reads: LWO (LWO2 or LWO3) or OBJ.
#ifndef TOLVANEX_TOOL_OBJECT_FILE_H
#define TOLVANEX_TOOL_OBJECT_FILE_H

#include "tool/files/file_io.h"
#include "tool/forms/lwo.h"
#include "tool/forms/obj.h"
#include "tool/mesh_names.h"

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tolvanex {

enum class ObjectFormat { Lwo, Obj };

struct ObjectFile {
    std::string path;
    std::variant<LwoObject, ObjObject> contents;
    // The file kept open to be read again as the object is written, when an OBJ object's text
    // was let go after reading (a regular file): the text need not be held while the module runs.
    std::optional<InputFile> input;
    // What the reader passed over, as "PATH: line 7: ...": for the user, before the summary.
    std::vector<std::string> warnings;

    ObjectFormat format() const;
    // "LWO2", "LWO3" or "OBJ": the form the file was read in, and is written in.
    std::string formName() const;
    const Mesh &mesh() const;
    // Writable for what the writers do not compare, such as which polygons are selected.
    Mesh &mesh();
    // "LWO2, layer 1", "LWO3, layer 2 \"Legs\"" (the layer as Modeler numbers and names it) or
    // "OBJ": for the summary.
    std::string description() const;
    // The layer as Modeler numbers and names it: an OBJ file is one layer, number 1, unnamed.
    int layerNumber() const;
    std::string layerName() const;
    // For an OBJ object, the line on which each of `faces` begins, in the order given, read from
    // the text or the file; empty for an LWO object, which has no lines. Throws ToolError (bad
    // file) when the file cannot be read again.
    std::vector<std::size_t> faceLines(std::span<const PolygonIndex> faces) const;
};

// The format a file name's extension (.lwo, .obj, any case) names, if any.
std::optional<ObjectFormat> formatOfName(const std::string &path);

// Reads an object: an IFF FORM is read as LWO, anything else by its extension; STANDARD_INPUT
// reads standard input, as OBJ unless it begins with a FORM, and messages name it "standard
// input". `layer` picks
// an LWO layer by its number as Modeler shows it or by its name. Throws ToolError: bad file,
// naming the file and the place in it; usage when a layer is asked of an OBJ file or the object
// has no such layer (listing its layers).
ObjectFile readObjectFile(const std::string &path, const std::optional<std::string> &layer);

// Appends the file's contents with its mesh replaced by `edited` to `out`. Throws ToolError (bad
// file); what was appended by then is no file.
void encodeObjectFile(const ObjectFile &file, const Mesh &edited, OutputStream &out);

}  // namespace tolvanex

#endif
