// The fuzzer's input format: bytes that decode into one activation on a stand-in host (a mesh,
// its vertex maps, the host's modes, the command, and where the host fails), and the writer that
// the seed corpus is made with. Every byte string decodes to something; a read past the end
// gives 0.
//
//   1 byte   command: bit 0 set for "+" (forward); bit 1 set: the next byte is the interface
//            version offered (signed), otherwise it is this build's
//   1 byte   selection mode, signed, exclusive-or 1 (so that 0 reads as polygon selection)
//   1 byte   symmetry mode, signed
//   1 byte   host failure count F, then F failures of three bytes: kind, a, b (see failure()),
//            applied once the mesh is read; early in the input, so that short inputs have them
//   1 byte   point count N, then 3 coordinates per point, one byte each (see coordinate())
//   1 byte   polygon count P, then per polygon one byte of flags (bit 0 selected, bit 1 ring)
//            and either a length L and L point numbers, or for a ring one size byte and two
//            point numbers: a ring of 1020 to 1027 points that runs through those two points
//            and new ones of its own (at most two rings; point numbers are taken modulo N)
//   1 byte   UV map count (modulo 5), then per map one byte of flags (bit 0: every point has a
//            value of its own), a count K and K values for a point in a polygon: point number,
//            polygon number, and the two components, one byte each
//   1 byte   count of maps of other types (modulo 5), then per map one byte of kind (see
//            OTHER_MAP_KINDS; the last kind reads one more byte, its dimension modulo 20), one
//            byte of flags (bit 0: every point has a value of its own), a count K and K values
//            for a point in a polygon: point number, polygon number, one byte per component
#ifndef TOLVANEX_FUZZ_FUZZ_INPUT_H
#define TOLVANEX_FUZZ_FUZZ_INPUT_H

#include "host/activation.h"
#include "tests/engine/activation_properties.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace fuzzinput {

inline constexpr std::size_t MAX_RINGS = 2;
// Plain polygons' points beyond this are dropped, so that the plain passes' walk over every
// ordered pair stays quick.
inline constexpr std::size_t MAX_PLAIN_POLYGON_POINTS = 4096;
inline constexpr int RING_BASE_SIZE = 1020;

enum CoordinateCode : std::uint8_t {
    PLAIN_LIMIT = 0xE0,  // codes below: (code - 0x70) / 8, from -14 to 13.875
    CODE_NAN = 0xE0,
    CODE_INFINITY,
    CODE_MINUS_INFINITY,
    CODE_MINUS_ZERO,
    CODE_RAW,  // followed by the 8 bytes of a double
    CODE_SUBNORMAL,
    CODE_HUGE,
    CODE_MINUS_HUGE,
};

enum FailureKind : std::uint8_t {
    MISSING_SERVICE,  // a % 4: messages, state query, objects of level 6, of level 4
    EDIT_BEGIN_FAILS,
    POLYSCAN_FAILS,          // code a (never 0) after b polygons
    POLYGON_WITHOUT_RECORD,  // polygon a
    POINT_WITHOUT_RECORD,    // point a + 256 b
    ALL_MAP_NAMES_NULL,
    NULL_MAP_NAME,         // map index a % 8
    MAP_COUNT,             // reportedMapCount, by a % 8 (see failure())
    POINT_COUNT_OVERRIDE,  // polygon a, count by b (see failure())
    NULL_POINTS,           // polygon a
    LIST_LENGTH,           // reportedListLength, by a % 8 (see failure())
    LIST_TYPE,             // entry a % 8 of the list answers MAP_TYPES[b % 8]
    TYPE_COUNT,            // numVMaps(MAP_TYPES[a % 8]) answers a count by b % 8
    MAP_DIMENSION,         // vmapDim(MAP_TYPES[a % 8], b % 4) answers a dimension by b / 4 % 8
    NULL_TYPED_MAP_NAME,   // vmapName(MAP_TYPES[a % 8], b % 4) answers null
    NAME_OF_NO_MAP,        // vmapName(MAP_TYPES[a % 8], b % 4) names a map the host lacks
    FAILURE_KINDS
};

// The map types the hostile answers name: none, UV, the kinds of the maps of other types, a
// type no map has.
inline constexpr LWID CUSTOM_MAP_TYPE = LWID_('C', 'U', 'S', 'T');
inline constexpr LWID MAP_TYPES[8] = {
    0,           LWVMAP_TXUV, LWVMAP_RGBA,     LWVMAP_NORM,
    LWVMAP_WGHT, LWVMAP_PICK, CUSTOM_MAP_TYPE, LWID_('N', 'O', 'N', 'E')};

// The maps of other types an input can hold: type and dimension (the custom kind's dimension is
// read from the input).
struct MapKind {
    LWID type;
    int dimension;
};
inline constexpr MapKind OTHER_MAP_KINDS[6] = {{LWVMAP_RGBA, 4}, {LWVMAP_NORM, 3},
                                               {LWVMAP_WGHT, 1}, {LWVMAP_RGB, 3},
                                               {LWVMAP_PICK, 0}, {CUSTOM_MAP_TYPE, -1}};

class ByteReader {
public:
    ByteReader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    double rawDouble() {
        std::uint8_t bytes[8];
        for (std::uint8_t &b : bytes) b = byte();
        double value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A coordinate: below PLAIN_LIMIT a multiple of 1/8, otherwise one of the odd values of
// CoordinateCode (a raw double reads 8 more bytes).
inline double coordinate(ByteReader &in) {
    const std::uint8_t code = in.byte();
    if (code < PLAIN_LIMIT) return (double(code) - 0x70) / 8.0;
    // The 32 codes from PLAIN_LIMIT on name the eight odd values four times over.
    switch (PLAIN_LIMIT + (code - PLAIN_LIMIT) % 8) {
        case CODE_NAN:
            return std::numeric_limits<double>::quiet_NaN();
        case CODE_INFINITY:
            return std::numeric_limits<double>::infinity();
        case CODE_MINUS_INFINITY:
            return -std::numeric_limits<double>::infinity();
        case CODE_MINUS_ZERO:
            return -0.0;
        case CODE_RAW:
            return in.rawDouble();
        case CODE_SUBNORMAL:
            return std::numeric_limits<double>::denorm_min();
        case CODE_HUGE:
            return 1e300;
        default:
            return -1e300;
    }
}

// Applies one host failure. Point counts above a polygon's own and up to 1024 are never made:
// the stand-in pads such a record with identifiers of no point, which no module can tell from
// real ones, and which the host then refuses as a fault.
inline void failure(std::uint8_t kind, std::uint8_t a, std::uint8_t b, enginetest::Scenario &s) {
    standin::HostSettings &settings = s.settings;
    const standin::Mesh &mesh = s.mesh;
    const std::size_t polygons = mesh.polygons.size();
    const std::size_t points = mesh.points.size();
    switch (kind % FAILURE_KINDS) {
        case MISSING_SERVICE: {
            const char *services[] = {LWMESSAGEFUNCS_GLOBAL, LWSTATEQUERYFUNCS_GLOBAL,
                                      LWOBJECTFUNCS_GLOBAL_LEVEL6, LWOBJECTFUNCS_GLOBAL_LEVEL4};
            settings.missingServices.insert(services[a % 4]);
            break;
        }
        case EDIT_BEGIN_FAILS:
            settings.editBeginFails = true;
            break;
        case POLYSCAN_FAILS:
            settings.polyScanFailure = a == 0 ? 1 : static_cast<std::int8_t>(a);
            settings.polyScanFailAfter = b;
            break;
        case POLYGON_WITHOUT_RECORD:
            if (polygons)
                settings.polygonsWithoutRecord.insert(standin::PolygonIndex(a % polygons));
            break;
        case POINT_WITHOUT_RECORD:
            if (points)
                settings.pointsWithoutRecord.insert(standin::PointIndex((a + 256u * b) % points));
            break;
        case ALL_MAP_NAMES_NULL:
            settings.allMapNamesNull = true;
            break;
        case NULL_MAP_NAME:
            settings.nullMapNames.insert(a % 8);
            break;
        case MAP_COUNT: {
            const int counts[] = {0, 1, b % 8, MAX_UV_MAPS, MAX_UV_MAPS + 1, -1, INT_MIN, INT_MAX};
            settings.reportedMapCount = counts[a % 8];
            break;
        }
        case POINT_COUNT_OVERRIDE: {
            if (!polygons) break;
            const auto polygon = standin::PolygonIndex(a % polygons);
            const int real = int(mesh.polygons[polygon].points.size());
            // With the high bit of b, a count from 2 up to the polygon's own: the list cut short.
            const int counts[] = {INT_MIN, -1, 0, 1, MAX_POLY_POINTS + 1, 65537, INT_MAX, real};
            settings.pointCountOverrides[polygon] =
                (b & 0x80) && real >= 2 ? 2 + (b & 0x7F) % (real - 1) : counts[b % 8];
            break;
        }
        case NULL_POINTS:
            if (polygons)
                settings.polygonsWithNullPoints.insert(standin::PolygonIndex(a % polygons));
            break;
        case LIST_LENGTH: {
            const int lengths[] = {0, 1, 2, b % 8, 65536, 65537, -1, INT_MAX};
            settings.reportedListLength = a % 8 == 6 && (b & 1) ? INT_MIN : lengths[a % 8];
            break;
        }
        case LIST_TYPE:
            settings.listTypeAnswers[a % 8] = MAP_TYPES[b % 8];
            break;
        case TYPE_COUNT: {
            const int counts[] = {0, 1, 2, -1, INT_MIN, 1024, 1025, INT_MAX};
            settings.reportedTypeCounts[MAP_TYPES[a % 8]] = counts[b % 8];
            break;
        }
        case MAP_DIMENSION: {
            const int dimensions[] = {0, -1, INT_MIN, 1, 16, 17, 1 << 30, INT_MAX};
            settings.dimensionAnswers[{MAP_TYPES[a % 8], b % 4}] = dimensions[b / 4 % 8];
            break;
        }
        case NULL_TYPED_MAP_NAME:
            settings.nullTypedMapNames.insert({MAP_TYPES[a % 8], b % 4});
            break;
        case NAME_OF_NO_MAP:
            settings.namesOfNoMap.insert({MAP_TYPES[a % 8], b % 4});
            break;
    }
}

inline enginetest::Scenario decode(const std::uint8_t *data, std::size_t size) {
    ByteReader in(data, size);
    enginetest::Scenario s;
    const std::uint8_t command = in.byte();
    s.forward = (command & 1) != 0;
    if (command & 2) s.version = static_cast<std::int8_t>(in.byte());
    s.settings.selectionMode = static_cast<std::int8_t>(in.byte() ^ 1);
    s.settings.symmetryMode = static_cast<std::int8_t>(in.byte());
    struct Failure {
        std::uint8_t kind, a, b;
    };
    std::vector<Failure> failures(in.byte());
    for (Failure &f : failures) f = {in.byte(), in.byte(), in.byte()};

    const std::size_t pointCount = in.byte();
    for (std::size_t i = 0; i < pointCount; ++i) {
        standin::Point point;
        for (double &c : point.position) c = coordinate(in);
        s.mesh.points.push_back(point);
    }
    auto pointNumber = [&](std::uint8_t b) { return standin::PointIndex(b % pointCount); };

    const std::size_t polygonCount = in.byte();
    std::size_t rings = 0;
    std::size_t plainPoints = 0;
    for (std::size_t i = 0; i < polygonCount; ++i) {
        const std::uint8_t flags = in.byte();
        standin::Polygon polygon;
        polygon.selected = (flags & 1) != 0;
        if ((flags & 2) && rings < MAX_RINGS) {
            const int n = RING_BASE_SIZE + in.byte() % 8;
            const std::uint8_t first = in.byte();
            const std::uint8_t second = in.byte();
            if (pointCount) polygon.points = {pointNumber(first), pointNumber(second)};
            const double radius = 20.0 + 5.0 * double(rings++);
            while (int(polygon.points.size()) < n) {
                const double angle = 6.283185307179586 * double(polygon.points.size()) / double(n);
                polygon.points.push_back(standin::PointIndex(s.mesh.points.size()));
                s.mesh.points.push_back(
                    {{radius * std::cos(angle), radius * std::sin(angle), 0.0}});
            }
        } else {
            const std::size_t length = in.byte();
            for (std::size_t k = 0; k < length; ++k) {
                const std::uint8_t b = in.byte();
                if (pointCount && plainPoints < MAX_PLAIN_POLYGON_POINTS) {
                    polygon.points.push_back(pointNumber(b));
                    ++plainPoints;
                }
            }
        }
        s.mesh.polygons.push_back(polygon);
    }

    const std::size_t allPoints = s.mesh.points.size();
    const std::size_t mapCount = in.byte() % 5;
    for (std::size_t m = 0; m < mapCount; ++m) {
        standin::UvMap map;
        map.name = "uv" + std::to_string(m);
        const std::uint8_t flags = in.byte();
        if (flags & 1) {
            for (standin::PointIndex p = 0; p < allPoints; ++p)
                map.perPoint[p] = {float(p), float(m)};
        }
        const std::size_t values = in.byte();
        for (std::size_t k = 0; k < values; ++k) {
            const std::uint8_t point = in.byte();
            const std::uint8_t polygon = in.byte();
            const float u = float(in.byte()) / 16.0f;
            const float v = float(in.byte()) / 16.0f;
            if (allPoints && polygonCount) {
                map.perPolygon[{standin::PointIndex(point % allPoints),
                                standin::PolygonIndex(polygon % polygonCount)}] = {u, v};
            }
        }
        s.mesh.uvMaps.push_back(map);
    }

    const std::size_t otherMapCount = in.byte() % 5;
    for (std::size_t m = 0; m < otherMapCount; ++m) {
        const MapKind kind = OTHER_MAP_KINDS[in.byte() % std::size(OTHER_MAP_KINDS)];
        const int dimension = kind.dimension >= 0 ? kind.dimension : in.byte() % 20;
        standin::VertexMap map{kind.type, "map" + std::to_string(m), dimension, {}, {}};
        const std::uint8_t flags = in.byte();
        if (flags & 1) {
            for (standin::PointIndex p = 0; p < allPoints; ++p)
                map.perPoint[p] = std::vector<float>(std::size_t(dimension), float(p));
        }
        const std::size_t values = in.byte();
        for (std::size_t k = 0; k < values; ++k) {
            const std::uint8_t point = in.byte();
            const std::uint8_t polygon = in.byte();
            std::vector<float> value;
            for (int d = 0; d < dimension; ++d) value.push_back(float(in.byte()) / 16.0f);
            if (allPoints && polygonCount) {
                map.perPolygon[{standin::PointIndex(point % allPoints),
                                standin::PolygonIndex(polygon % polygonCount)}] = value;
            }
        }
        s.mesh.otherMaps.push_back(map);
    }

    for (const Failure &f : failures) failure(f.kind, f.a, f.b, s);
    return s;
}

// Writes inputs in the format above, for the seed corpus.
class ByteWriter {
public:
    ByteWriter &byte(int value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    // The command and modes: forward, selection mode, symmetry mode.
    ByteWriter &head(bool forward, int selectionMode = 1, int symmetryMode = 0) {
        return byte(forward ? 1 : 0).byte(selectionMode ^ 1).byte(symmetryMode);
    }
    // The same with an interface version of its own.
    ByteWriter &headWithVersion(bool forward, int version) {
        return byte(forward ? 3 : 2).byte(version).byte(1 ^ 1).byte(0);
    }
    // A coordinate that the plain codes hold exactly (multiples of 1/8 from -14 to 13.875).
    ByteWriter &coordinate(double value) { return byte(int(std::lround(value * 8.0)) + 0x70); }
    ByteWriter &odd(CoordinateCode code) { return byte(code); }
    ByteWriter &point(double x, double y, double z) {
        return coordinate(x).coordinate(y).coordinate(z);
    }
    ByteWriter &polygon(bool selected, const std::vector<int> &points) {
        byte(selected ? 1 : 0).byte(int(points.size()));
        for (int p : points) byte(p);
        return *this;
    }
    ByteWriter &ring(bool selected, int size, int first, int second) {
        return byte(selected ? 3 : 2).byte(size - RING_BASE_SIZE).byte(first).byte(second);
    }
    // The failure count, then each failure as kind, a, b; right after the head.
    ByteWriter &failures(std::initializer_list<std::array<int, 3>> list) {
        byte(int(list.size()));
        for (const auto &[kind, a, b] : list) byte(kind).byte(a).byte(b);
        return *this;
    }
    const std::vector<std::uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace fuzzinput

#endif
