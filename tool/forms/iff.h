// IFF chunks, as object files of the LWO forms are built from them: the chunk layer below the
// LWO reader and writer, which knows how long each chunk is but not what it means.
//
// A chunk is a 4-byte identifier of printable characters, a 4-byte big-endian size and that many
// bytes of data, followed by a pad byte when the size is odd. A FORM chunk holds a 4-byte type
// and then chunks of its own. Walking checks that every chunk, its pad byte included, lies inside
// its parent; a problem is a FormatError whose text starts with the byte offset and names the
// chunk, as "byte 40 (FORM SURF at byte 12): NLOC chunk claims 512 bytes, ...".
//
// Inside a chunk's data, values are big-endian: U2, U4, F4 (an IEEE float, read and written by
// its bits), VX (a point or polygon index: two bytes below 0xFF00, else four bytes whose first is
// 0xFF) and S0 (a NUL-terminated string padded with a second NUL to an even length).
#ifndef TOLVANEX_TOOL_IFF_H
#define TOLVANEX_TOOL_IFF_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvanex {

using Bytes = std::vector<std::uint8_t>;

// The identifier of four characters, "FORM", "POLS", ..., as a big-endian number.
constexpr std::uint32_t makeId(const char (&text)[5]) {
    return (std::uint32_t(std::uint8_t(text[0])) << 24) |
           (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

inline constexpr std::uint32_t ID_FORM = makeId("FORM");
inline constexpr std::size_t CHUNK_HEADER = 8;     // identifier, size
inline constexpr std::size_t FORM_HEADER = 12;     // "FORM", size, type
inline constexpr std::uint32_t MAX_VX = 0xFFFFFF;  // the largest index a VX can hold

// "FORM", "POLS", ...: the four characters of an identifier, or 0x... when one is not printable.
std::string idText(std::uint32_t id);

struct IffChunk {
    std::uint32_t id = 0;
    std::size_t offset = 0;  // of the chunk header in the file
    std::uint32_t size = 0;  // of the data, without the header and the pad byte

    std::size_t dataStart() const { return offset + CHUNK_HEADER; }
    // The first byte after the chunk and its pad byte.
    std::size_t end() const { return offset + CHUNK_HEADER + size + (size & 1); }
};

// "POLS chunk at byte 190": where a chunk is, for messages.
std::string chunkPlace(const IffChunk &chunk);

// Throws FormatError "byte OFFSET: TEXT".
[[noreturn]] void failAt(std::size_t offset, const std::string &text);

inline std::uint16_t loadU2(const Bytes &bytes, std::size_t at) {
    return std::uint16_t((bytes[at] << 8) | bytes[at + 1]);
}

inline std::uint32_t loadU4(const Bytes &bytes, std::size_t at) {
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
           (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
}

// The type of the FORM that starts the file, once its header is known to be there; `form` names
// what the file should be ("an LWO object") in the errors for a file that is none.
std::uint32_t formType(const Bytes &bytes, const std::string &form);

// The chunks of the FORM that fills the file, in order. Its size must agree with the file's
// length. With `walkNestedForms`, each FORM among them must hold a type and chunks that fit in
// it, checked to any depth (the nested chunks are not returned).
std::vector<IffChunk> readFormChunks(const Bytes &bytes, bool walkNestedForms);

// Reads the values of one chunk's data, checking every read against the chunk's end, so that a
// wrong length inside a chunk is reported where it happens. The reads are inline, as a chunk of a
// large object holds millions of values; only the failures are not.
class ChunkReader {
public:
    ChunkReader(const Bytes &bytes, const IffChunk &chunk)
        : bytes_(bytes),
          chunk_(chunk),
          position_(chunk.dataStart()),
          end_(chunk.dataStart() + chunk.size) {}

    bool atEnd() const { return position_ >= end_; }
    std::size_t position() const { return position_; }

    // Throws FormatError "byte AT (POLS chunk at byte 190): TEXT".
    [[noreturn]] void fail(std::size_t at, const std::string &text) const;

    std::uint16_t u2(const char *what) {
        need(2, what);
        const std::uint16_t value = loadU2(bytes_, position_);
        position_ += 2;
        return value;
    }
    std::uint32_t u4(const char *what) {
        need(4, what);
        const std::uint32_t value = loadU4(bytes_, position_);
        position_ += 4;
        return value;
    }
    float f4(const char *what) { return std::bit_cast<float>(u4(what)); }
    std::uint32_t vx(const char *what) {
        need(1, what);
        if (bytes_[position_] == 0xFF) return u4(what) & MAX_VX;
        return u2(what);
    }
    std::string s0(const char *what);
    void skip(std::size_t count, const char *what) {
        need(count, what);
        position_ += count;
    }

private:
    void need(std::size_t count, const char *what) const {
        if (position_ > end_ || end_ - position_ < count) endsInside(what);
    }
    [[noreturn]] void endsInside(const char *what) const;

    const Bytes &bytes_;
    IffChunk chunk_;
    std::size_t position_;
    std::size_t end_;
};

// Appending to an output buffer, inline for the same reason as the reads; the buffer is best
// reserved at its final size first, so that it is never copied as it grows.
inline void appendU2(Bytes &out, std::uint32_t value) {
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}
inline void appendU4(Bytes &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}
inline void appendF4(Bytes &out, float value) {
    appendU4(out, std::bit_cast<std::uint32_t>(value));
}
// Throws FormatError for an index above MAX_VX.
[[noreturn]] void failVxTooLarge(std::uint32_t value);
inline void appendVx(Bytes &out, std::uint32_t value) {
    if (value > MAX_VX) failVxTooLarge(value);
    if (value < 0xFF00) {
        appendU2(out, value);
    } else {
        appendU4(out, 0xFF000000u | value);
    }
}
// The bytes that appendVx and appendS0 append.
inline std::size_t vxLength(std::uint32_t value) { return value < 0xFF00 ? 2 : 4; }
inline std::size_t s0Length(const std::string &text) {
    return text.size() + 1 + ((text.size() + 1) & 1);
}
void appendS0(Bytes &out, const std::string &text);
// Throws FormatError when `dataSize` bytes are more than a chunk can hold (with its pad byte).
void checkChunkSize(std::uint32_t id, std::size_t dataSize);
// The bytes a chunk of `dataSize` bytes takes, header and pad byte included.
inline std::size_t chunkLength(std::size_t dataSize) {
    return CHUNK_HEADER + dataSize + (dataSize & 1);
}

}  // namespace tolvanex

#endif
