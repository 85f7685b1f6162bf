/*
 * Prints an ObjectSummary as text: a line for the file, then for each layer a heading, its tables
 * of polygon counts and its vertex maps. writeInfoText goes through the layers and writeLayer sets
 * one column width for all count tables of a layer, so that they line up. Names that can be given
 * to --select are passed through shellQuoted, to be pasted into a shell command as printed.
 */
#include "tool/report/info_text.h"

#include "tool/wording.h"

#include <algorithm>
#include <iomanip>

namespace tolvanex {

namespace {

std::size_t polygonsOf(const LayerSummary &layer) {
    std::size_t total = 0;
    for (const auto &[type, count] : layer.polygonTypes) total += count;
    return total;
}

// The width of the count column of a layer's tables: its largest count fits.
int countWidth(const LayerSummary &layer) {
    // One surface, part or object holds at most all of the layer's polygons, so the total bounds
    // those counts. A largest count of 123456 gives width 6; 87 gives the minimum, 4.
    std::size_t widest = polygonsOf(layer);
    for (const MapSummary &map : layer.maps)
        widest = std::max({widest, map.perPoint, map.perPolygon});
    return std::max(int(std::to_string(widest).size()), 4);
}

void writeCounts(std::ostream &out, const std::string &title, const PolygonCounts &counts,
                 int width, bool quoteNames) {
    out << "  " << title << "\n";
    for (const auto &[name, count] : counts) {
        // setw holds for the next item only, so it is set anew for each count.
        out << "    " << std::setw(width) << count << "  "
            << (quoteNames ? shellQuoted(name) : name) << "\n";
    }
}

void writeMaps(std::ostream &out, const std::vector<MapSummary> &maps) {
    if (maps.empty()) {
        out << "  vertex maps: none\n";
        return;
    }
    const std::string heads[] = {"dimension", "per point", "per polygon"};
    out << "  vertex maps\n    type  " << heads[0] << "  " << heads[1] << "  " << heads[2]
        << "  name\n";
    for (const MapSummary &map : maps) {
        // The alignment, unlike the width, stays set on the stream: without the return to right,
        // the numbers here and in later tables would be left-aligned. The number columns are as
        // wide as their headings (9, 9 and 11); a longer number is not cut but pushes the rest of
        // its row along.
        out << "    " << std::left << std::setw(4) << map.type << std::right << "  "
            << std::setw(int(heads[0].size())) << map.dimension << "  "
            << std::setw(int(heads[1].size())) << map.perPoint << "  "
            << std::setw(int(heads[2].size())) << map.perPolygon << "  " << shellQuoted(map.name)
            << "\n";
    }
}

void writeLayer(std::ostream &out, const LayerSummary &layer, bool lwo) {
    out << "layer " << layer.number << " " << shellQuoted(layer.name);
    if (layer.parent) out << " (parent: layer " << *layer.parent << ")";
    out << ": " << counted(layer.points, "point", "points") << ", "
        << counted(polygonsOf(layer), "polygon", "polygons") << "\n";
    const int width = countWidth(layer);
    // Types are not quoted, as --select takes no type.
    writeCounts(out, "polygons by type", layer.polygonTypes, width, false);
    writeCounts(out, "polygons by surface (--select surface:NAME)", layer.surfaces, width, true);
    // LWO PART tags and OBJ g names are both parts and groups.
    writeCounts(out, "polygons by part (--select part:NAME or group:NAME)", layer.parts, width,
                true);
    if (!lwo) {
        writeCounts(out, "polygons by object (--select object:NAME)", layer.objects, width, true);
    }
    writeMaps(out, layer.maps);
}

}  // namespace

std::string shellQuoted(const std::string &name) {
    static const char HEX[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : name) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters below; as unsigned they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // Control bytes are shown in hex so that a name cannot break the line or steer the
            // terminal: 0x1B has the halves 1 and 11 and becomes \x1b.
            quoted += "\\x";
            quoted += HEX[byte >> 4];
            quoted += HEX[byte & 0xF];
            continue;
        }
        // These four keep a special meaning within a shell's double quotes: Leg$1 is written as
        // "Leg\$1".
        if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

void writeInfoText(std::ostream &out, const ObjectSummary &summary) {
    out << summary.file << ": " << summary.form << ", "
        << counted(summary.layers.size(), "layer", "layers");
    // The size test also keeps front() from being called on an empty list.
    if (summary.lwo && summary.layers.size() > 1) {
        out << "; a run edits layer " << summary.layers.front().number
            << " unless --layer names another";
    }
    out << "\n";
    for (const LayerSummary &layer : summary.layers) {
        out << "\n";
        writeLayer(out, layer, summary.lwo);
    }
}

}  // namespace tolvanex
