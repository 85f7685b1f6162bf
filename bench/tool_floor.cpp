// The least work of a run of the tool on an object file, for the tool benchmark to measure the
// tool against: read the file once, parse every point and every polygon's point indices (and the
// indices of the per-point and per-polygon maps), and write the file back with the polygons
// encoded anew from what was parsed. No mesh, no checks beyond what parsing needs, no edit.
//
//   tool_floor INPUT OUTPUT    exit 0 when written, 1 on a file it cannot read or parse
//
// OBJ: "v" lines are parsed to three numbers, "f" lines to their index triples and written
// anew; every other line is copied. LWO2 and LWO3: PNTS is parsed to floats, POLS to its
// polygons and written anew, VMAP and VMAD to their indices and values; every other chunk is
// copied. On the benchmark's objects the output is the input, byte for byte.
#include "bench/big_endian.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bench::putU2;
using bench::putU4;
using bench::putVx;

bool readFile(const char *path, std::string &bytes) {
    std::FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    std::fseek(file, 0, SEEK_END);
    bytes.resize(std::size_t(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    return read;
}

bool writeFile(const char *path, const std::string &bytes) {
    std::FILE *file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// ---- OBJ ---------------------------------------------------------------------------------

// One corner of a face: point, texture coordinate and normal, 0 where absent (1-based in the
// file, as in OBJ).
struct Corner {
    long point = 0, texture = 0, normal = 0;
};

bool parseObj(const std::string &in, std::string &out) {
    std::vector<double> positions;
    std::vector<Corner> corners;
    std::vector<std::size_t> faceStarts;
    out.reserve(in.size());
    std::size_t at = 0;
    while (at < in.size()) {
        std::size_t end = in.find('\n', at);
        end = end == std::string::npos ? in.size() : end + 1;
        const std::string_view line(in.data() + at, end - at);
        const char *p = line.data();
        const char *last = line.data() + line.size();
        if (line.starts_with("v ")) {
            p += 2;
            for (int k = 0; k < 3; ++k) {
                while (p < last && *p == ' ') ++p;
                double value = 0;
                const auto result = std::from_chars(p, last, value);
                if (result.ec != std::errc()) return false;
                positions.push_back(value);
                p = result.ptr;
            }
            out.append(line);
        } else if (line.starts_with("f ")) {
            faceStarts.push_back(corners.size());
            p += 2;
            while (true) {
                while (p < last && *p == ' ') ++p;
                if (p == last || *p == '\n' || *p == '\r') break;
                Corner corner;
                long *fields[] = {&corner.point, &corner.texture, &corner.normal};
                for (int k = 0; k < 3; ++k) {
                    if (p < last && *p != '/') {
                        const auto result = std::from_chars(p, last, *fields[k]);
                        if (result.ec != std::errc()) return false;
                        p = result.ptr;
                    }
                    if (k < 2 && p < last && *p == '/') {
                        ++p;
                    } else {
                        break;
                    }
                }
                corners.push_back(corner);
            }
            // The face written anew from its parsed corners.
            out += 'f';
            char text[24];
            for (std::size_t c = faceStarts.back(); c < corners.size(); ++c) {
                const Corner &corner = corners[c];
                out += ' ';
                out.append(text, std::to_chars(text, text + sizeof text, corner.point).ptr);
                if (corner.texture || corner.normal) out += '/';
                if (corner.texture) {
                    out.append(text, std::to_chars(text, text + sizeof text, corner.texture).ptr);
                }
                if (corner.normal) {
                    out += '/';
                    out.append(text, std::to_chars(text, text + sizeof text, corner.normal).ptr);
                }
            }
            out.append(p, last);  // the line's end as it was
        } else {
            out.append(line);
        }
        at = end;
    }
    return !positions.empty() || faceStarts.empty();
}

// ---- LWO2 and LWO3 -----------------------------------------------------------------------

std::uint32_t u4(const std::string &bytes, std::size_t at) {
    const auto byte = [&](std::size_t k) { return std::uint32_t(std::uint8_t(bytes[at + k])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::uint16_t u2(const std::string &bytes, std::size_t at) {
    return std::uint16_t((std::uint8_t(bytes[at]) << 8) | std::uint8_t(bytes[at + 1]));
}

// A variable-length index: two bytes below 0xFF00, else four with the first 0xFF.
std::uint32_t vx(const std::string &bytes, std::size_t &at) {
    if (std::uint8_t(bytes[at]) == 0xFF) {
        const std::uint32_t value = u4(bytes, at) & 0x00FFFFFFu;
        at += 4;
        return value;
    }
    const std::uint32_t value = u2(bytes, at);
    at += 2;
    return value;
}

// Sums the values so that the parse is not optimised away.
float parsedSum = 0;

bool parseLwo(const std::string &in, std::string &out) {
    if (in.size() < 12 || in.compare(0, 4, "FORM") != 0) return false;
    out.reserve(in.size());
    out.append(in, 0, 12);
    std::vector<float> positions;
    std::vector<std::uint32_t> lists;  // per polygon: its count, then its points
    std::size_t at = 12;
    while (at + 8 <= in.size()) {
        const std::string_view id(in.data() + at, 4);
        const std::size_t size = u4(in, at + 4);
        const std::size_t data = at + 8;
        const std::size_t end = data + size;
        if (end > in.size()) return false;
        if (id == "PNTS") {
            for (std::size_t p = data; p + 4 <= end; p += 4) {
                positions.push_back(std::bit_cast<float>(u4(in, p)));
            }
            out.append(in, at, end - at);
        } else if (id == "POLS") {
            lists.clear();
            for (std::size_t p = data + 4; p < end;) {
                const std::uint32_t count = u2(in, p) & 0x03FFu;
                p += 2;
                lists.push_back(count);
                for (std::uint32_t k = 0; k < count; ++k) lists.push_back(vx(in, p));
            }
            // The chunk written anew from the parsed polygons; its size set when it is known.
            const std::size_t start = out.size();
            out.append(in, at, 12);  // ID, size, polygon type
            for (std::size_t k = 0; k < lists.size(); k += lists[k] + 1) {
                putU2(out, lists[k]);
                for (std::uint32_t c = 1; c <= lists[k]; ++c) putVx(out, lists[k + c]);
            }
            const std::uint32_t written = std::uint32_t(out.size() - start - 8);
            std::string sizeBytes;
            putU4(sizeBytes, written);
            out.replace(start + 4, 4, sizeBytes);
        } else if (id == "VMAP" || id == "VMAD") {
            const std::size_t dimension = u2(in, data + 4);
            std::size_t p = data + 6;
            while (p < end && in[p] != 0) ++p;
            p += 2 - (p - data) % 2;  // the name's end and its pad byte
            while (p < end) {
                parsedSum += float(vx(in, p));
                if (id == "VMAD") parsedSum += float(vx(in, p));
                for (std::size_t k = 0; k < dimension; ++k, p += 4) {
                    parsedSum += std::bit_cast<float>(u4(in, p));
                }
            }
            out.append(in, at, end - at);
        } else {
            out.append(in, at, end - at);
        }
        if (size & 1) out += in[end];
        at = end + (size & 1);
    }
    for (float position : positions) parsedSum += position;
    std::string formSize;
    putU4(formSize, std::uint32_t(out.size() - 8));
    out.replace(4, 4, formSize);
    return at == in.size();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tool_floor INPUT OUTPUT\n");
        return 1;
    }
    std::string in, out;
    if (!readFile(argv[1], in)) {
        std::fprintf(stderr, "tool_floor: cannot read %s\n", argv[1]);
        return 1;
    }
    const bool parsed = in.starts_with("FORM") ? parseLwo(in, out) : parseObj(in, out);
    if (!parsed || !writeFile(argv[2], out)) {
        std::fprintf(stderr, "tool_floor: cannot parse %s or write %s\n", argv[1], argv[2]);
        return 1;
    }
    [[maybe_unused]] volatile float sink = parsedSum;  // the parse is used
    return 0;
}
