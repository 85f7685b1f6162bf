// The IFF chunk layer below the LWO reader and writer: the FORM's header and size, the frame of
// every chunk, nested FORMs, and the values read inside a chunk and written into one. Each limit
// is met at it and at the first value past it, and each refusal by its own message.
#include "tool/forms/iff.h"
#include "tool/errors.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvanex {
namespace {

using tool_support::ChunkData;
using tool_support::FormBuilder;
using tool_support::withFormSizeOfLength;
using tool_support::withU4;

// The FormatError that `run` throws, or "" when it throws none.
std::string formatError(const std::function<void()> &run) {
    try {
        run();
    } catch (const FormatError &error) {
        return error.what();
    }
    return "";
}

Bytes bytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

Bytes withByte(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

TEST(IffForm, TellsAFileThatIsNoFormFromItsFirstBytes) {
    const std::string FORM_HEADER_OF_LWO2("FORM\0\0\0\4LWO2", 12);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string error;  // empty when the FORM's type is read
    };
    std::vector<Case> cases = {
        {"no byte", {}, "empty file; an LWO object starts with \"FORM\""},
        {"the first 3 bytes of FORM", bytesOf("FOR"),
         "only 3 bytes, too few for the 12-byte FORM header of an LWO object"},
        {"a header one byte short", bytesOf(FORM_HEADER_OF_LWO2.substr(0, 11)),
         "only 11 bytes, too few for the 12-byte FORM header of an LWO object"},
        {"a header", bytesOf(FORM_HEADER_OF_LWO2), ""},
        {"2 bytes of text", bytesOf("AB"),
         "byte 0: not an LWO object: its 2 bytes hold no FORM header; it reads as text, not as "
         "the chunks of an object"},
        {"2 bytes of no text",
         {1, 2},
         "byte 0: not an LWO object: its 2 bytes hold no FORM header"},
        // The first 4 bytes name what the file starts with, once there are 4.
        {"3 bytes of text", bytesOf("ABC"),
         "byte 0: not an LWO object: its 3 bytes hold no FORM header; it reads as text, not as "
         "the chunks of an object"},
        {"4 bytes of text", bytesOf("ABCD"),
         "byte 0: not an LWO object: it starts with ABCD, not FORM; it reads as text, not as the "
         "chunks of an object"},
        {"a line of text", bytesOf("v 0 0 0\n"),
         "byte 0: not an LWO object: it starts with v 0 , not FORM; it reads as text, not as the "
         "chunks of an object"},
        // Whether a file reads as text is told from its first 64 bytes.
        {"64 bytes of text, then a NUL", bytesOf(std::string(64, 'v') + '\0'),
         "byte 0: not an LWO object: it starts with vvvv, not FORM; it reads as text, not as the "
         "chunks of an object"},
        {"63 bytes of text, then a NUL", bytesOf(std::string(63, 'v') + '\0'),
         "byte 0: not an LWO object: it starts with vvvv, not FORM"},
    };
    const std::string wrong[] = {"GORM", "FNRM", "FOSM", "FORL"};
    for (std::size_t b = 0; b < 4; ++b) {
        const Bytes header = bytesOf(FORM_HEADER_OF_LWO2);
        cases.push_back({"FORM wrong in byte " + std::to_string(b),
                         withByte(header, b, std::uint8_t(header[b] ^ 1)),
                         "byte 0: not an LWO object: it starts with " + wrong[b] + ", not FORM"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t type = 0;
        EXPECT_EQ(formatError([&] { type = formType(c.bytes, "an LWO object"); }), c.error);
        if (c.error.empty()) {
            EXPECT_EQ(type, makeId("LWO2"));
        }
    }
}

// A FORM LWO2 of an odd chunk AAAA of 3 bytes at byte 12 (and its pad byte), and a chunk BBBB of
// 4 bytes at byte 24, which ends the file at byte 36; `tail` follows them, inside the FORM.
Bytes twoChunks(const std::string &tail = "") {
    FormBuilder form;
    form.chunk("AAAA", ChunkData().raw("abc")).chunk("BBBB", ChunkData().u4(7));
    Bytes bytes = form.form();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return withFormSizeOfLength(bytes);
}

// FORM LWO3 holding at byte 12 a nested FORM SURF, whose chunks are `nested`, then a chunk
// CCCC of 2 bytes.
Bytes nestedForm(const Bytes &nested) {
    ChunkData surface;
    surface.id("SURF").bytes.insert(surface.bytes.end(), nested.begin(), nested.end());
    FormBuilder form;
    form.chunk("FORM", surface).chunk("CCCC", ChunkData().u2(1));
    return form.form("LWO3");
}

// The data of a chunk: its identifier, a 4-byte size that may disagree with it, its bytes.
Bytes chunkOf(const char (&id)[5], std::uint32_t size, const std::string &data) {
    ChunkData chunk;
    chunk.id(id).u4(size).raw(data);
    return chunk.bytes;
}

TEST(IffForm, WalksEveryChunkThatFitsAndNamesTheFirstThatDoesNot) {
    struct Case {
        std::string name;
        Bytes bytes;
        bool walkNestedForms;
        std::string error;  // empty when the chunks are read
    };
    const Bytes plain = twoChunks();
    const Bytes emptyNested = nestedForm({});
    std::vector<Case> cases = {
        {"two chunks", plain, false, ""},
        {"a FORM size of 3", withU4(bytesOf(std::string("FORM\0\0\0\3LWO2", 12)), 4, 3), false,
         "byte 4: the FORM size is too small to hold its type"},
        {"a FORM of its type alone", bytesOf(std::string("FORM\0\0\0\4LWO2", 12)), false, ""},
        {"a FORM one byte longer than the file", withU4(plain, 4, 29), false,
         "byte 4: the FORM claims 37 bytes, but the file has 36 (truncated file?)"},
        {"a FORM one byte shorter than the file", withU4(plain, 4, 27), false,
         "byte 35: 1 bytes after the end of the FORM"},
        {"7 bytes after the last chunk", twoChunks(std::string("CCCC\0\0\0", 7)), false,
         "byte 36: 7 bytes left, too few for a chunk header (truncated file?)"},
        {"a chunk of no bytes after the last", twoChunks(std::string("CCCC\0\0\0\0", 8)), false,
         ""},
        {"the last chunk one byte longer than the file", withU4(plain, 28, 5), false,
         "byte 24: BBBB chunk claims 5 bytes, but only 4 are left in the file (truncated file?)"},
        {"an odd last chunk whose pad byte ends the file", withU4(plain, 28, 3), false, ""},
        {"an odd last chunk without its pad byte",
         withFormSizeOfLength(bytesOf(std::string("FORM\0\0\0\0LWO2AAAA\0\0\0\3abc", 23))), false,
         "byte 12: AAAA chunk of odd size 3 lacks its pad byte"},
        {"an empty nested FORM", emptyNested, true, ""},
        {"a nested FORM of 3 bytes", withU4(emptyNested, 16, 3), true,
         "byte 12: FORM chunk of 3 bytes holds no form type"},
        {"a nested FORM of 3 bytes, not walked", withU4(emptyNested, 16, 3), false, ""},
        {"a nested chunk one byte longer than its FORM",
         nestedForm(chunkOf("NAME", 3, std::string("ab", 2))), true,
         "byte 24 (FORM SURF at byte 12): NAME chunk claims 3 bytes, but only 2 are left in its "
         "FORM"},
        {"a nested chunk that fills its FORM", nestedForm(chunkOf("NAME", 2, "ab")), true, ""},
        {"an odd nested chunk without its pad byte in its FORM",
         nestedForm(chunkOf("NAME", 1, "a")), true,
         "byte 24 (FORM SURF at byte 12): NAME chunk of odd size 1 lacks its pad byte"},
        {"7 bytes after the last nested chunk",
         nestedForm(bytesOf(std::string("NAME\0\0\0\0NOTE\0\0\0", 15))), true,
         "byte 32 (FORM SURF at byte 12): 7 bytes left in its FORM, too few for a chunk header"},
        {"an empty nested chunk", nestedForm(chunkOf("NAME", 0, "")), true, ""},
        // A FORM nested in a nested FORM is walked too: its chunk claims a byte more than it.
        {"a chunk two FORMs deep one byte longer than its FORM",
         nestedForm(chunkOf("FORM", 14, "NODE" + std::string("VERS\0\0\0\3ab", 10))), true,
         "byte 36 (FORM NODE at byte 24): VERS chunk claims 3 bytes, but only 2 are left in its "
         "FORM"},
    };
    // The identifier of a chunk, and the type of a nested FORM, are 4 printable characters: each
    // byte is tried one below and one above the printable ones, and at both ends of them.
    for (std::size_t b = 0; b < 4; ++b) {
        for (const std::uint8_t c : {0x1F, 0x20, 0x7E, 0x7F}) {
            const bool printable = c != 0x1F && c != 0x7F;
            std::string id = "BBBB";
            id[b] = char(c);
            const std::string hex = printable ? id : [&] {
                std::string text = "0x42424242";
                const char digits[] = "0123456789ABCDEF";
                text[2 + 2 * b] = digits[c >> 4];
                text[3 + 2 * b] = digits[c & 15];
                return text;
            }();
            const std::string which =
                " of byte " + std::to_string(b) + " " + std::to_string(int(c));
            cases.push_back(
                {"a chunk identifier" + which, withByte(plain, 24 + b, c), false,
                 printable ? ""
                           : "byte 24: no chunk identifier here (" + hex + "); corrupt file?"});
            Bytes nested = withByte(nestedForm(chunkOf("BBBB", 0, "")), 24 + b, c);
            cases.push_back({"a nested chunk identifier" + which, nested, true,
                             printable ? ""
                                       : "byte 24 (FORM SURF at byte 12): no chunk "
                                         "identifier here (" +
                                             hex + "); corrupt file?"});
            cases.push_back({"a nested FORM's type" + which, withByte(emptyNested, 20 + b, c), true,
                             printable ? ""
                                       : "byte 12: FORM chunk of 4 bytes holds no form "
                                         "type"});
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatError([&] { readFormChunks(c.bytes, c.walkNestedForms); }), c.error);
    }

    // Only the FORM's own chunks are listed, each where it starts, with its size.
    const std::vector<IffChunk> chunks = readFormChunks(nestedForm(chunkOf("NAME", 2, "ab")), true);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(idText(chunks[0].id) + " " + std::to_string(chunks[0].offset) + " " +
                  std::to_string(chunks[0].size) + ", " + idText(chunks[1].id) + " " +
                  std::to_string(chunks[1].offset) + " " + std::to_string(chunks[1].size),
              "FORM 12 14, CCCC 34 2");
}

// A chunk TEST at byte 0 of `data`, with `pad` bytes after it that are not its own.
struct OneChunk {
    Bytes bytes;
    IffChunk chunk;

    explicit OneChunk(const Bytes &data, std::size_t pad = 0) {
        bytes = chunkOf("TEST", std::uint32_t(data.size()), std::string(data.begin(), data.end()));
        bytes.resize(bytes.size() + pad, 0);
        chunk.id = makeId("TEST");
        chunk.offset = 0;
        chunk.size = std::uint32_t(data.size());
    }
};

TEST(IffChunkReader, ReadsEachValueUpToTheChunksEndAndNamesTheOnePast) {
    struct Case {
        std::string name;
        Bytes data;
        std::function<std::string(ChunkReader &)> read;  // what was read, as text
        std::string result;                              // or the error
    };
    const auto u2 = [](ChunkReader &in) { return std::to_string(in.u2("a U2")); };
    const auto u4 = [](ChunkReader &in) { return std::to_string(in.u4("a U4")); };
    const auto f4 = [](ChunkReader &in) { return std::to_string(in.f4("an F4")); };
    const auto vx = [](ChunkReader &in) { return std::to_string(in.vx("a VX")); };
    const auto s0 = [](ChunkReader &in) {
        const std::string text = in.s0("a name");
        return text + "|" + std::to_string(in.position());
    };
    const auto skip3 = [](ChunkReader &in) {
        in.skip(3, "three bytes");
        return std::to_string(in.position());
    };
    const std::string ENDS = "byte 8 (TEST chunk at byte 0): the chunk ends inside ";
    const Case cases[] = {
        {"a U2", {1, 2}, u2, "258"},
        {"a U2 of 1 byte", {1}, u2, ENDS + "a U2"},
        {"a U4", {0, 0, 1, 2}, u4, "258"},
        {"a U4 of 3 bytes", {0, 1, 2}, u4, ENDS + "a U4"},
        {"an F4", {0x3F, 0x80, 0, 0}, f4, "1.000000"},
        {"an F4 of 3 bytes", {0x3F, 0x80, 0}, f4, ENDS + "an F4"},
        {"the largest short VX", {0xFE, 0xFF}, vx, "65279"},
        {"a short VX of 1 byte", {0x00}, vx, ENDS + "a VX"},
        {"the smallest long VX", {0xFF, 0x00, 0xFF, 0x00}, vx, "65280"},
        {"the largest long VX", {0xFF, 0xFF, 0xFF, 0xFF}, vx, "16777215"},
        {"a long VX of 3 bytes", {0xFF, 0x00, 0xFF}, vx, ENDS + "a VX"},
        {"no byte for a VX", {}, vx, ENDS + "a VX"},
        {"a name and its pad byte", {'a', 'b', 0, 0}, s0, "ab|12"},
        {"a name of one byte, even with its NUL", {'a', 0}, s0, "a|10"},
        {"a name whose pad byte is past the chunk",
         {'a', 'b', 0},
         s0,
         "byte 8 (TEST chunk at byte 0): a name lacks its pad byte"},
        {"a name without its NUL",
         {'a', 'b'},
         s0,
         "byte 8 (TEST chunk at byte 0): a name has no terminating NUL in the chunk"},
        {"three bytes skipped", {1, 2, 3}, skip3, "11"},
        {"three bytes skipped of 2", {1, 2}, skip3, ENDS + "three bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The byte after the chunk, its pad byte or the next chunk's, is never the chunk's.
        const OneChunk one(c.data, 2);
        ChunkReader in(one.bytes, one.chunk);
        std::string result;
        const std::string error = formatError([&] { result = c.read(in); });
        EXPECT_EQ(error.empty() ? result : error, c.result);
        if (error.empty()) {
            EXPECT_TRUE(in.atEnd());
        }
    }
}

TEST(IffChunkWriter, WritesEachValueUpToItsLimitAndRefusesThePast) {
    struct Case {
        std::uint32_t index;
        std::string bytes;  // in hex, or the error
    };
    const Case vxCases[] = {
        {0, "0000"},
        {0xFEFF, "feff"},
        {0xFF00, "ff00ff00"},
        {MAX_VX, "ffffffff"},
        {MAX_VX + 1, "index 16777216 too large for a VX index"},
    };
    for (const Case &c : vxCases) {
        SCOPED_TRACE(c.index);
        Bytes out;
        const std::string error = formatError([&] { appendVx(out, c.index); });
        std::string hex;
        for (std::uint8_t b : out) {
            const char digits[] = "0123456789abcdef";
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        EXPECT_EQ(error.empty() ? hex : error, c.bytes);
        if (error.empty()) {
            EXPECT_EQ(vxLength(c.index), out.size());
        }
    }

    for (const std::string text : {"", "a", "ab"}) {
        SCOPED_TRACE(text);
        Bytes out;
        appendS0(out, text);
        EXPECT_EQ(out.size(), text.size() % 2 ? text.size() + 1 : text.size() + 2);
        EXPECT_EQ(s0Length(text), out.size());
        EXPECT_EQ(out.back(), 0);
    }

    // A chunk's size is 4 bytes: an odd size needs a pad byte that must fit too.
    EXPECT_EQ(formatError([] { checkChunkSize(makeId("POLS"), 0xFFFFFFFEu); }), "");
    EXPECT_EQ(formatError([] { checkChunkSize(makeId("POLS"), 0xFFFFFFFFu); }),
              "POLS chunk too large to write");
    EXPECT_EQ(formatError([] { checkChunkSize(makeId("VMAD"), std::size_t{1} << 32); }),
              "VMAD chunk too large to write");
}

}  // namespace
}  // namespace tolvanex
