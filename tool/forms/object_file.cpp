/*
 * Opens an object file, picks the LWO or OBJ reader for it, and later writes it back with an
 * edited mesh. readObjectFile takes all the bytes, chooses by the first four of them and by the
 * extension, and stores the parsed object in the contents variant, which the accessors then test.
 * When an OBJ file can be read again its text is dropped and the open input kept instead, so
 * faceLines and encodeObjectFile go to the input when it is set and to the object's text
 * otherwise.
 */
#include "tool/forms/object_file.h"

#include "tool/errors.h"
#include "tool/files/file_io.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tolvanex {

namespace {

// The size test comes first, so that a file of three bytes is not read past its end.
bool startsWithForm(const Bytes &bytes) { return bytes.size() >= 4 && loadU4(bytes, 0) == ID_FORM; }

}  // namespace

ObjectFormat ObjectFile::format() const {
    return std::holds_alternative<LwoObject>(contents) ? ObjectFormat::Lwo : ObjectFormat::Obj;
}

std::string ObjectFile::formName() const {
    const auto *lwo = std::get_if<LwoObject>(&contents);
    // Qualified because inside the class the member formName hides the free function; faceLines
    // needs the same.
    return lwo ? tolvanex::formName(lwo->form) : "OBJ";
}

const Mesh &ObjectFile::mesh() const {
    // The explicit return type keeps the reference: with a deduced one the lambda would return a
    // copy of the mesh.
    return std::visit([](const auto &object) -> const Mesh & { return object.mesh; }, contents);
}

Mesh &ObjectFile::mesh() {
    return std::visit([](auto &object) -> Mesh & { return object.mesh; }, contents);
}

std::string ObjectFile::description() const {
    if (const auto *lwo = std::get_if<LwoObject>(&contents)) {
        const std::string number = std::to_string(modelerLayerNumber(lwo->layer));
        return formName() + ", layer " + number +
               (lwo->layer.name.empty() ? "" : " \"" + lwo->layer.name + "\"");
    }
    return formName();
}

int ObjectFile::layerNumber() const {
    const auto *lwo = std::get_if<LwoObject>(&contents);
    return lwo ? modelerLayerNumber(lwo->layer) : 1;
}

std::string ObjectFile::layerName() const {
    const auto *lwo = std::get_if<LwoObject>(&contents);
    return lwo ? lwo->layer.name : std::string();
}

std::vector<std::size_t> ObjectFile::faceLines(std::span<const PolygonIndex> faces) const {
    const auto *obj = std::get_if<ObjObject>(&contents);
    if (!obj) return {};
    const InputCopy copy = input ? InputCopy(*input) : InputCopy(obj->text());
    return tolvanex::faceLines(*obj, copy, faces);
}

std::optional<ObjectFormat> formatOfName(const std::string &path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // Lower-cased so that HEAD.LWO counts as .lwo. The parameter is unsigned char because tolower
    // is undefined for negative values. Only the last extension counts: a.obj.bak gives .bak and
    // so no format.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".lwo") return ObjectFormat::Lwo;
    if (extension == ".obj") return ObjectFormat::Obj;
    return std::nullopt;
}

ObjectFile readObjectFile(const std::string &path, const std::optional<std::string> &layer) {
    // Opening and reading stand outside the try below, so what they throw is passed on unchanged.
    InputFile input(path);
    Bytes bytes = input.takeBytes();
    // Standard input has no name to tell its format: an IFF FORM is LWO, anything else OBJ.
    const std::optional<ObjectFormat> named =
        path == STANDARD_INPUT ? std::optional(ObjectFormat::Obj) : formatOfName(path);
    const std::string name = nameOfInput(path);
    ObjectFile file;
    file.path = path;
    try {
        if (bytes.empty()) throw FormatError("empty file");
        // The FORM wins over the name: box.obj that begins with FORM is read as LWO. A .lwo file
        // without one still goes to readLwo.
        if (startsWithForm(bytes) || named == ObjectFormat::Lwo) {
            file.contents = readLwo(std::move(bytes), layer);
        } else if (named == ObjectFormat::Obj) {
            if (layer) {
                throw ToolError(ExitCode::Usage,
                                "--layer: " + name + " is an OBJ file, which has no layers");
            }
            // The one copy of the file, let go once read where the file can be read again.
            ObjObject object =
                readObj(std::move(bytes), input.rereadable() ? ObjText::LetGo : ObjText::Kept);
            // The input is moved only after rereadable() has been asked for the last time, and
            // only when the text was let go.
            if (input.rereadable()) file.input = std::move(input);
            for (const std::string &warning : object.warnings) {
                file.warnings.push_back(name + ": " + warning);
            }
            file.contents = std::move(object);
        } else {
            throw FormatError("neither an LWO object (no IFF FORM) nor named .obj");
        }
    } catch (const FormatError &error) {
        throw ToolError(ExitCode::BadFile, name + ": " + error.what());
    } catch (const NotFound &error) {
        // Dereferences layer, so this relies on NotFound coming only when a layer was asked for.
        throw ToolError(ExitCode::Usage, "--layer " + *layer + ": " + error.what());
    }
    return file;
}

void encodeObjectFile(const ObjectFile &file, const Mesh &edited, OutputStream &out) {
    try {
        if (const auto *lwo = std::get_if<LwoObject>(&file.contents)) {
            writeLwo(*lwo, edited, out);
        } else {
            const ObjObject &object = std::get<ObjObject>(file.contents);
            // The copy draws on the same source as faceLines does. It is finished only after
            // writeObj is through with it, and within the try, so that a FormatError from either
            // step gets the file's path.
            InputCopy input = file.input ? InputCopy(*file.input) : InputCopy(object.text());
            writeObj(object, edited, out, input);
            input.finish();
        }
    } catch (const FormatError &error) {
        // The error names a place in the input (an OBJ line, an LWO polygon): the file too.
        throw ToolError(ExitCode::BadFile, "cannot write the edited object: " + file.path + ": " +
                                               std::string(error.what()));
    }
}

}  // namespace tolvanex
