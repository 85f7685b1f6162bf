// The tool's object readers and writers, as the reader fuzzers call them. Every call of the
// fuzzers into the tool's readers and writers goes through here, so that a change of their names
// or of their header touches this file only.
#ifndef TOLVANEX_FUZZ_OBJECT_READERS_H
#define TOLVANEX_FUZZ_OBJECT_READERS_H

#include "standin/mesh.h"
#include "tool/errors.h"
#include "tool/forms/lwo.h"
#include "tool/forms/obj.h"

#include <optional>
#include <string>
#include <vector>

namespace fuzzreaders {

using Bytes = tolvanex::Bytes;
using LwoObject = tolvanex::LwoObject;
using ObjObject = tolvanex::ObjObject;

// Throws FormatError or NotFound for bytes that are no object, or lack the layer.
inline LwoObject readLwo(const Bytes &bytes, const std::optional<std::string> &layer) {
    return tolvanex::readLwo(bytes, layer);
}

inline Bytes writeLwo(const LwoObject &object, const standin::Mesh &edited) {
    return tolvanex::writeLwo(object, edited);
}

// What picks each layer of the object when read again: its number as Modeler shows it.
inline std::vector<std::string> layerChoices(const LwoObject &object) {
    std::vector<std::string> choices;
    for (const auto &layer : object.layers) {
        choices.push_back(std::to_string(tolvanex::modelerLayerNumber(layer)));
    }
    return choices;
}

// The polygons whose corners the file holds no map values for: none in an LWO object, whose
// maps hold a value wherever the mesh has one.
inline std::vector<bool> valuelessPolygons(const LwoObject &) { return {}; }

// An OBJ face without texture coordinates holds none: the per-point value its points have from
// textured faces is the mesh's, not the face's, and goes where no textured face names the point.
inline std::vector<bool> valuelessPolygons(const ObjObject &object) {
    std::vector<bool> valueless;
    for (const ObjObject::Face &face : object.faces) valueless.push_back(!face.textured);
    return valueless;
}

// Throws FormatError for text that is no object.
inline ObjObject readObj(const std::string &text) { return tolvanex::readObj(text); }

inline std::string writeObj(const ObjObject &object, const standin::Mesh &edited) {
    return tolvanex::writeObj(object, edited);
}

// The writers' documented refusals of an edit: an OBJ face cannot have corners with and corners
// without texture coordinates, so a spin that would give it both is refused; nor can a face that
// names a point twice keep two texture coordinates for it once spun. An LWO object has
// no such limit for an edit that keeps every polygon's point count.
inline bool isDocumentedObjRefusal(const std::string &message) {
    return message.find("texture coordinates in the file but received a UV value") !=
               std::string::npos ||
           message.find("without a UV value among points that have one") != std::string::npos ||
           message.find("spun, an OBJ face cannot keep both") != std::string::npos;
}

}  // namespace fuzzreaders

#endif
