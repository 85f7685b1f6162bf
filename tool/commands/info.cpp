#include "tool/commands/info.h"

#include "tool/forms/iff.h"
#include "tool/commands/selection.h"
#include "tool/forms/object_file.h"
#include "tool/report/info_json.h"
#include "tool/report/info_text.h"

#include <unordered_map>

namespace tolvanex {

namespace {

// Polygons counted by a name they hold. A Name's text is held once for the process, so the
// address of its text tells names apart without comparing texts, once per polygon of millions.
class NameTally {
public:
    void add(const Name &name) { ++counts_[&name.str()]; }
    PolygonCounts counts() const {
        PolygonCounts byText;
        for (const auto &[text, count] : counts_) byText[*text] += count;
        return byText;
    }

private:
    std::unordered_map<const std::string *, std::size_t> counts_;
};

// Polygons counted by each name their tag of `kind` stands for (see tagNames).
PolygonCounts countsOfEachName(const Mesh &mesh, SelectionTerm::Kind kind) {
    PolygonCounts counts;
    std::vector<std::string_view> names;
    for (const Polygon &polygon : mesh.polygons) {
        tagNames(mesh, polygon, kind, names);
        for (std::string_view name : names) ++counts[std::string(name)];
    }
    return counts;
}

LayerSummary summariseLayer(const Mesh &mesh, bool objectNames) {
    LayerSummary layer;
    layer.number = mesh.layer;
    layer.points = mesh.points.size();
    std::unordered_map<LWID, std::size_t> types;
    NameTally surfaces, parts, groups, objects;
    for (const Polygon &polygon : mesh.polygons) {
        ++types[polygon.type];
        surfaces.add(polygon.surface);
        parts.add(polygon.part);
        groups.add(polygon.group);
        if (objectNames) objects.add(polygon.object);
    }
    for (const auto &[type, count] : types) layer.polygonTypes[idText(type)] += count;
    layer.surfaces = surfaces.counts();
    layer.parts = parts.counts();
    layer.groups = groups.counts();
    layer.objects = objects.counts();
    if (mesh.partNameLists) {
        // An OBJ `g` line names every group of its faces: each name counts, as --select takes it.
        layer.parts = countsOfEachName(mesh, SelectionTerm::Kind::Part);
        layer.groups = countsOfEachName(mesh, SelectionTerm::Kind::Group);
    }
    for (const UvMap &map : mesh.uvMaps) {
        layer.maps.push_back({"TXUV", map.name, 2, map.perPoint.size(), map.perPolygon.size()});
    }
    for (const VertexMap &map : mesh.otherMaps) {
        layer.maps.push_back({idText(map.type), map.name, map.dimension, map.perPoint.size(),
                              map.perPolygon.size()});
    }
    return layer;
}

}  // namespace

ObjectSummary summariseObjectFile(const std::string &path) {
    ObjectFile file = readObjectFile(path, std::nullopt);
    ObjectSummary summary;
    summary.file = path;
    summary.form = file.formName();
    summary.warnings = file.warnings;
    auto *lwo = std::get_if<LwoObject>(&file.contents);
    if (!lwo) {
        // An OBJ file is one layer, number 1, without a name or a parent.
        summary.layers.push_back(summariseLayer(file.mesh(), true));
        return summary;
    }
    summary.lwo = true;
    try {
        readEveryLwoLayer(*lwo, [&](const LwoObject &layer) {
            LayerSummary each = summariseLayer(layer.mesh, false);
            each.name = layer.layer.name;
            each.parent = modelerParentNumber(layer.layer);
            summary.layers.push_back(std::move(each));
        });
    } catch (const FormatError &error) {
        throw ToolError(ExitCode::BadFile, path + ": " + error.what());
    }
    return summary;
}

ExitCode runInfo(const InfoOptions &options, std::ostream &out, std::ostream &err) {
    ExitCode first = ExitCode::Done;
    bool firstText = true;
    for (const std::string &path : options.files) {
        std::optional<ObjectSummary> summary;
        std::optional<ToolError> failure;
        try {
            summary = summariseObjectFile(path);
        } catch (const ToolError &error) {
            failure = error;
        } catch (const std::bad_alloc &) {
            failure = ToolError(ExitCode::BadFile, path + ": out of memory");
        }
        if (failure) {
            err << "tolvanex: " << failure->what() << "\n";
            if (first == ExitCode::Done) first = failure->code();
            if (options.json) out << infoFailureJsonLine(path, *failure) << "\n";
            continue;
        }
        for (const std::string &warning : summary->warnings) {
            err << "tolvanex: warning: " << warning << "\n";
        }
        if (options.json) {
            out << infoJsonLine(*summary) << "\n";
        } else {
            if (!firstText) out << "\n";
            writeInfoText(out, *summary);
            firstText = false;
        }
        // Each file is told as soon as it is read, so that a long list shows progress.
        out.flush();
    }
    return first;
}

}  // namespace tolvanex
