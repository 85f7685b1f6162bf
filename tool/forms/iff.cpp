/*
 * Turns a file's bytes into a checked list of chunks and gives readers and writers their shared
 * strings, limits and error texts. formType has to succeed before readFormChunks runs, since it
 * proves that the 12 header bytes exist, and loadU4 checks no bounds itself. The chunks found by
 * the walk then go to ChunkReader, which relies on their data lying inside the file. Every problem
 * ends in a FormatError, so a caller gets either a complete result or none.
 */
#include "tool/forms/iff.h"

#include "tool/errors.h"

#include <algorithm>
#include <bit>

namespace tolvanex {

namespace {

bool isIdCharacter(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// Reads four bytes unchecked: callers first make sure that at + 4 lies within the file.
bool isIdAt(const Bytes &bytes, std::size_t at) {
    return std::all_of(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4),
                       isIdCharacter);
}

// Whether the file's first bytes read as lines of text, as an OBJ file or a note does.
bool startsAsText(const Bytes &bytes) {
    const std::size_t length = std::min<std::size_t>(bytes.size(), 64);
    return std::all_of(bytes.begin(), bytes.begin() + std::ptrdiff_t(length), [](std::uint8_t c) {
        return isIdCharacter(c) || c == '\t' || c == '\r' || c == '\n';
    });
}

// A FORM being walked: where its chunks end, where the walk goes on after it (past its pad
// byte), and how messages name it ("" for the file's own FORM).
struct OpenForm {
    std::size_t end;
    // One more than `end` when the FORM's size is odd, otherwise equal to it.
    std::size_t resume;
    std::string place;
};

}  // namespace

// For example, 0x504F4C53 gives "POLS", while 0x00000001 gives "0x00000001", so control bytes
// never reach a message.
std::string idText(std::uint32_t id) {
    std::string text;
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = std::uint8_t(id >> shift);
        printable = printable && isIdCharacter(c);
        text += char(c);
    }
    if (printable) return text;
    static const char digits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(id >> shift) & 0xF];
    return hex;
}

std::string chunkPlace(const IffChunk &chunk) {
    return idText(chunk.id) + " chunk at byte " + std::to_string(chunk.offset);
}

void failAt(std::size_t offset, const std::string &text) {
    throw FormatError("byte " + std::to_string(offset) + ": " + text);
}

std::uint32_t formType(const Bytes &bytes, const std::string &form) {
    if (bytes.empty()) throw FormatError("empty file; " + form + " starts with \"FORM\"");
    // A file too short to say is told so below, if its bytes begin as a FORM would.
    const bool enoughForId = bytes.size() >= 4;
    const std::string start(bytes.begin(),
                            bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 4)));
    // Asks whether the file's start is a prefix of "FORM", not the reverse: a file of just "FO"
    // passes and is reported as too short below, while "FOX" is refused here.
    if (!std::string("FORM").starts_with(start)) {
        std::string text = "not " + form + ": ";
        text += enoughForId ? "it starts with " + idText(loadU4(bytes, 0)) + ", not FORM"
                            : "its " + std::to_string(bytes.size()) + " bytes hold no FORM header";
        if (startsAsText(bytes)) text += "; it reads as text, not as the chunks of an object";
        failAt(0, text);
    }
    if (bytes.size() < FORM_HEADER) {
        throw FormatError("only " + std::to_string(bytes.size()) +
                          " bytes, too few for the 12-byte FORM header of " + form);
    }
    return loadU4(bytes, 8);
}

std::vector<IffChunk> readFormChunks(const Bytes &bytes, bool walkNestedForms) {
    // The size field leaves out the identifier and itself, so a stored 4 means a 12-byte file. The
    // sum is made in 64 bits because a size near 0xFFFFFFFF would wrap to a small number in 32.
    const std::uint64_t formEnd = std::uint64_t(loadU4(bytes, 4)) + CHUNK_HEADER;
    if (formEnd < FORM_HEADER) failAt(4, "the FORM size is too small to hold its type");
    if (formEnd > bytes.size()) {
        failAt(4, "the FORM claims " + std::to_string(formEnd) + " bytes, but the file has " +
                      std::to_string(bytes.size()) + " (truncated file?)");
    }
    if (formEnd < bytes.size()) {
        failAt(std::size_t(formEnd),
               std::to_string(bytes.size() - formEnd) + " bytes after the end of the FORM");
    }

    // Nested FORMs are walked with a stack of their own, not by recursion, so that a file of
    // FORMs inside FORMs cannot run the stack out.
    std::vector<IffChunk> chunks;
    std::vector<OpenForm> open{{std::size_t(formEnd), std::size_t(formEnd), ""}};
    std::size_t position = FORM_HEADER;
    while (!open.empty()) {
        // A reference into `open`, so it dangles once the stack is pushed or popped; nothing below
        // uses it, or `fail`, after that.
        const OpenForm &parent = open.back();
        // Equality is enough: the checks below never let a chunk, pad byte included, pass its
        // parent's end, so `position` cannot jump over it and `room` cannot underflow.
        if (position == parent.end) {
            position = parent.resume;
            open.pop_back();
            continue;
        }
        const bool topLevel = open.size() == 1;
        auto fail = [&](std::size_t at, const std::string &text) {
            if (topLevel) failAt(at, text);
            throw FormatError("byte " + std::to_string(at) + " (" + parent.place + "): " + text);
        };
        const std::size_t room = parent.end - position;
        if (room < CHUNK_HEADER) {
            fail(position,
                 std::to_string(room) + (topLevel ? " bytes left" : " bytes left in its FORM") +
                     ", too few for a chunk header" + (topLevel ? " (truncated file?)" : ""));
        }
        IffChunk chunk;
        chunk.offset = position;
        chunk.id = loadU4(bytes, position);
        chunk.size = loadU4(bytes, position + 4);
        if (!isIdAt(bytes, position)) {
            fail(position, "no chunk identifier here (" + idText(chunk.id) + "); corrupt file?");
        }
        const std::size_t dataRoom = room - CHUNK_HEADER;
        if (chunk.size > dataRoom) {
            fail(position, idText(chunk.id) + " chunk claims " + std::to_string(chunk.size) +
                               " bytes, but only " + std::to_string(dataRoom) + " are left " +
                               (topLevel ? "in the file (truncated file?)" : "in its FORM"));
        }
        // With 11 bytes of room, a chunk of size 11 passes the check above but fails here, as it
        // takes 12 with its pad byte.
        if (std::size_t(chunk.size) + (chunk.size & 1) > dataRoom) {
            fail(position, idText(chunk.id) + " chunk of odd size " + std::to_string(chunk.size) +
                               " lacks its pad byte");
        }
        if (topLevel) chunks.push_back(chunk);
        // Already the next sibling's position; a nested FORM that is entered replaces it below and
        // comes back to it through `resume`.
        position = chunk.end();
        if (walkNestedForms && chunk.id == ID_FORM) {
            // The size is tested first, so that isIdAt does not read a type from beyond the chunk.
            if (chunk.size < 4 || !isIdAt(bytes, chunk.dataStart())) {
                fail(chunk.offset,
                     "FORM chunk of " + std::to_string(chunk.size) + " bytes holds no form type");
            }
            // A FORM at byte 12 of size 21 has its data at 20, ends at 41 and resumes at 42.
            open.push_back({chunk.dataStart() + chunk.size, chunk.end(),
                            "FORM " + idText(loadU4(bytes, chunk.dataStart())) + " at byte " +
                                std::to_string(chunk.offset)});
            position = chunk.dataStart() + 4;
        }
    }
    return chunks;
}

void ChunkReader::fail(std::size_t at, const std::string &text) const {
    throw FormatError("byte " + std::to_string(at) + " (" + chunkPlace(chunk_) + "): " + text);
}

std::string ChunkReader::s0(const char *what) {
    const std::size_t start = position_;
    const auto first = bytes_.begin() + std::ptrdiff_t(start);
    const auto last = bytes_.begin() + std::ptrdiff_t(end_);
    const auto nul = std::find(first, last, std::uint8_t{0});
    if (nul == last) fail(start, std::string(what) + " has no terminating NUL in the chunk");
    std::string text(first, nul);
    const std::size_t length = text.size() + 1;
    // The padding counts the NUL: "abc" takes 4 bytes and no pad, "ab" takes 3 and one pad, and an
    // empty string takes 2.
    position_ = start + length + (length & 1);
    if (position_ > end_) fail(start, std::string(what) + " lacks its pad byte");
    return text;
}

void ChunkReader::endsInside(const char *what) const {
    fail(position_, std::string("the chunk ends inside ") + what);
}

void failVxTooLarge(std::uint32_t value) {
    throw FormatError("index " + std::to_string(value) + " too large for a VX index");
}

// Has to append exactly s0Length(text) bytes, because writeLwo puts sizes computed from that into
// chunk headers before the data.
void appendS0(Bytes &out, const std::string &text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    if ((text.size() + 1) & 1) out.push_back(0);
}

void checkChunkSize(std::uint32_t id, std::size_t dataSize) {
    // The limit, 0xFFFFFFFE, is even, so an odd size below it still fits in 32 bits after its pad
    // byte is added.
    if (dataSize > 0xFFFFFFFFu - 1) throw FormatError(idText(id) + " chunk too large to write");
}

}  // namespace tolvanex
