// `tolvanex info`: what an object file holds, layer by layer, in the terms that --layer and
// --select take, so that a run can be aimed at a part of the object without guessing its names.
//
// Every layer is read, as a run reads the one it edits: a file that a run would refuse as
// malformed is refused here with the same error, and so is a file with a malformed layer that a
// run on another layer would not read.
#ifndef TOLVANEX_TOOL_INFO_H
#define TOLVANEX_TOOL_INFO_H

#include "tool/errors.h"

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tolvanex {

// How many polygons have each name (or type), by the name, in byte order of the names. The
// empty name counts the polygons without one, which `--select surface:` (and the like) picks.
using PolygonCounts = std::map<std::string, std::size_t>;

// A vertex map of a layer: TXUV, WGHT, RGB, ... by its four characters, with the values it holds
// per point (VMAP) and per point within one polygon (VMAD).
struct MapSummary {
    std::string type;
    std::string name;
    int dimension = 0;
    std::size_t perPoint = 0;
    std::size_t perPolygon = 0;

    friend bool operator==(const MapSummary &, const MapSummary &) = default;
};

struct LayerSummary {
    int number = 1;             // as Modeler shows it and --layer takes it, from 1
    std::string name;           // which --layer takes too
    std::optional<int> parent;  // the parent layer's number as Modeler shows it
    std::size_t points = 0;
    PolygonCounts polygonTypes;    // FACE, SUBD, PTCH, CURV, BONE, ...
    PolygonCounts surfaces;        // --select surface:NAME (LWO SURF tags, OBJ usemtl)
    PolygonCounts parts;           // --select part:NAME (LWO PART tags, OBJ g names)
    PolygonCounts groups;          // --select group:NAME (the same names as the parts)
    PolygonCounts objects;         // --select object:NAME (OBJ o names)
    std::vector<MapSummary> maps;  // the UV maps in the order the layer names them, then the rest
};

struct ObjectSummary {
    std::string file;  // as given
    std::string form;  // "LWO3", "LWO2" or "OBJ"
    bool lwo = false;
    std::vector<LayerSummary> layers;   // in file order; a run edits the first without --layer
    std::vector<std::string> warnings;  // what the reader passed over, as a run warns of it
};

// What the file at `path` holds. Throws ToolError, with the message and exit code a run gives
// for the file (bad file: exit 2).
ObjectSummary summariseObjectFile(const std::string &path);

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;  // one JSON object per file, a line each, for scripts
};

// Tells of each file in turn on `out`, as text or JSON; warnings and errors go to `err`. A file
// that cannot be read does not stop the others. Returns the exit code of the first file that
// failed, or Done.
ExitCode runInfo(const InfoOptions &options, std::ostream &out, std::ostream &err);

}  // namespace tolvanex

#endif
