/*
 * Turns an ObjectSummary, or the ToolError that kept a file from being read, into a JSON object
 * and that into one line of text. Both outcomes carry the same top-level keys in the same order,
 * so a script can look at error or exit without first asking whether the key is there. The ordered
 * JSON type keeps keys as inserted, which makes the order of the assignments part of the output.
 */
#include "tool/report/info_json.h"

namespace tolvanex {

namespace {

using Json = nlohmann::ordered_json;

Json countsJson(const PolygonCounts &counts) {
    // Starts as an object so that a layer without counts gives {} and not null.
    Json object = Json::object();
    for (const auto &[name, count] : counts) object[name] = count;
    return object;
}

Json layerJson(const LayerSummary &layer, bool lwo) {
    Json json;
    json["number"] = layer.number;
    json["name"] = layer.name;
    json["parent"] = layer.parent ? Json(*layer.parent) : Json(nullptr);
    json["points"] = layer.points;
    json["polygons"] = countsJson(layer.polygonTypes);
    json["surfaces"] = countsJson(layer.surfaces);
    json["parts"] = countsJson(layer.parts);
    // An LWO PART tag is both a part and a group, and an LWO object has no object names: OBJ
    // alone has more to tell.
    if (!lwo) {
        json["groups"] = countsJson(layer.groups);
        json["objects"] = countsJson(layer.objects);
    }
    Json maps = Json::array();
    for (const MapSummary &map : layer.maps) {
        // The library reads a list made up of pairs that each begin with a string as an object, so
        // this appends one object per map.
        maps.push_back({{"type", map.type},
                        {"name", map.name},
                        {"dimension", map.dimension},
                        {"per_point", map.perPoint},
                        {"per_polygon", map.perPolygon}});
    }
    json["maps"] = std::move(maps);
    return json;
}

std::string line(const Json &json) {
    // Indent -1 puts everything on one line, and a line break within a name is escaped. The
    // default error handler would throw on a name that is not UTF-8.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Json infoJson(const ObjectSummary &summary) {
    Json json;
    json["version"] = INFO_JSON_VERSION;
    json["file"] = summary.file;
    json["form"] = summary.form;
    Json layers = Json::array();
    for (const LayerSummary &layer : summary.layers)
        layers.push_back(layerJson(layer, summary.lwo));
    json["layers"] = std::move(layers);
    json["warnings"] = summary.warnings;
    json["error"] = nullptr;
    json["exit"] = int(ExitCode::Done);
    return json;
}

Json infoFailureJson(const std::string &file, const ToolError &error) {
    Json json;
    json["version"] = INFO_JSON_VERSION;
    json["file"] = file;
    json["form"] = nullptr;
    json["layers"] = Json::array();
    json["warnings"] = Json::array();
    json["error"] = error.what();
    json["exit"] = int(error.code());
    return json;
}

std::string infoJsonLine(const ObjectSummary &summary) { return line(infoJson(summary)); }

std::string infoFailureJsonLine(const std::string &file, const ToolError &error) {
    return line(infoFailureJson(file, error));
}

}  // namespace tolvanex
