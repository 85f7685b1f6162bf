// The Mach-O loader refuses damaged files, and bundles that dyld would run otherwise than it
// can, with a message that says why, and the reader below it reads each count, size and offset
// up to its limit and refuses the first value past it with its own message; it applies each kind of
// rebase and binding as dyld does, on small bundles made byte by byte. The formatter that stands in
// for vsnprintf in an arm64 module reads Apple's va_list: 8-byte slots on the stack.
#include "standin/module_file_macho.h"
#include "standin/macho_file.h"
#include "standin/module_file.h"

#include <gtest/gtest.h>
#include <llvm/BinaryFormat/MachO.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace standin {
namespace {

// The most significant byte goes first, as the universal header and its table are stored:
// 0xcafebabe becomes ca fe ba be on any host.
void putBigEndian(std::vector<std::uint8_t> &bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(value >> shift));
}

// The least significant byte goes first, as in the thin files of the processors used here:
// 0xfeedfacf becomes cf fa ed fe.
void putLittleEndian(std::vector<std::uint8_t> &bytes, std::uint32_t value) {
    for (int shift = 0; shift <= 24; shift += 8) bytes.push_back(std::uint8_t(value >> shift));
}

// Named after this process, so that test programs running at the same time (several builds or
// worktrees) never write over each other's file.
std::string writeFile(const char *name, const std::vector<std::uint8_t> &bytes) {
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / (std::to_string(::getpid()) + "_" + name);
    // The stream is a temporary that lives until the end of this statement; its destructor flushes
    // and closes the file, so the content is complete before the path is handed to a loader.
    // Binary mode keeps the bytes as they are.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // The caller removes the file. The name is the same for each case of a test, so a case
    // overwrites whatever an earlier one left under it.
    return path.string();
}

// A universal file of 28 bytes whose one slice, of `size` bytes at `offset`, would reach past
// the end of the file.
std::vector<std::uint8_t> universalWithSliceOutside(std::uint32_t offset, std::uint32_t size) {
    // Eight bytes of header and one table entry of five 4-byte fields make the 28 bytes. No slice
    // content follows, so a slice that has a size cannot lie inside the file.
    std::vector<std::uint8_t> bytes;
    putBigEndian(bytes, 0xcafebabe);  // universal magic
    putBigEndian(bytes, 1);           // one slice
    // The fields of the entry are in the format's order: processor type, subtype, offset, size and
    // alignment, the last as a power of two.
    for (std::uint32_t field : {0x01000007u, 3u, offset, size, 12u}) putBigEndian(bytes, field);
    return bytes;
}

// A 64-bit Mach-O header that promises more load commands than it has.
std::vector<std::uint8_t> thinWithMissingLoadCommands() {
    std::vector<std::uint8_t> bytes;
#if defined(__aarch64__)
    const std::uint32_t cpu = 0x0100000c;
#else
    const std::uint32_t cpu = 0x01000007;
#endif
    // The header promises 5 commands of 400 bytes in total, but the file ends with the header's 32
    // bytes. The very first command is therefore missing, which is why the test looks for "load
    // command 0".
    for (std::uint32_t field : {0xfeedfacfu, cpu, 3u, 8u /* bundle */, 5u, 400u, 0u, 0u})
        putLittleEndian(bytes, field);
    return bytes;
}

// Goes through ModuleFile, the general entry, and not through MachOModule directly. The damaged
// files must still be recognised as Mach-O by their magic number, or the error would not come from
// the Mach-O loader.
TEST(MachOModule, RefusesDamagedFilesSayingWhy) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        const char *errorPart;
    };
    // The first slice starts far beyond the 28 bytes. The second starts exactly at the end, an
    // offset that is valid for a slice of no bytes but not for one of 65536.
    const Case cases[] = {
        {"slice outside the file", universalWithSliceOutside(4096, 65536), "lies outside the file"},
        {"slice from the end of the file on", universalWithSliceOutside(28, 65536),
         "lies outside the file"},
        {"load commands cut short", thinWithMissingLoadCommands(), "load command 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("module_file_macho_test.p", c.bytes);
        EXPECT_TRUE(isMachOFile(path));
        ModuleFile module;
        EXPECT_FALSE(module.load(path));
        // A part of the message is looked for because the full text holds more around it; the
        // message itself is printed when the part is missing.
        EXPECT_NE(module.error().find(c.errorPart), std::string::npos) << module.error();
        EXPECT_FALSE(module.loaded());
        std::filesystem::remove(path);
    }
}

// ---- Small bundles for this host's processor, made byte by byte -----------------------------
//
// Three segments, as the linker lays out a bundle: __TEXT (the header and the load commands,
// read and execute), __DATA (eight pointers, the export _values, read and write) and __LINKEDIT
// (the dyld information), each a page, then the load commands LC_DYLD_INFO_ONLY and
// LC_LOAD_DYLIB of libSystem. Each fixture changes one thing of it.

namespace MachO = llvm::MachO;

// The size of each segment in memory and the distance between them. The file uses the same
// distances, so an offset from the header is valid both as a position in the file and as an
// address relative to the base.
constexpr std::uint64_t PAGE = 0x1000;
constexpr std::uint64_t DATA = PAGE;           // __DATA's offset from the header
constexpr std::uint64_t LINKEDIT = 2 * PAGE;   // __LINKEDIT's
constexpr std::uint64_t IMAGE_END = 3 * PAGE;  // where the image's memory ends
// Eight pointers of 8 bytes fill the first 64 bytes of __DATA; the slot at byte offset 24, for
// example, is slot 3.
constexpr std::size_t SLOTS = 8;               // pointers at the start of __DATA

#if defined(__aarch64__)
// The loader takes the slice of the processor it runs on, so good bundles must carry this type,
// while OTHER_CPU marks a slice that it has to pass over.
constexpr std::uint32_t HOST_CPU = MachO::CPU_TYPE_ARM64;
constexpr std::uint32_t OTHER_CPU = MachO::CPU_TYPE_X86_64;
#else
constexpr std::uint32_t HOST_CPU = MachO::CPU_TYPE_X86_64;
constexpr std::uint32_t OTHER_CPU = MachO::CPU_TYPE_ARM64;
#endif

using Bytes = std::vector<std::uint8_t>;

// Appends the bytes of the record as they lie in memory, so Record must be trivially copyable.
// Copying with memcpy also spares the vector's data from having to be aligned for the record.
template <typename Record>
void putRecord(Bytes &bytes, const Record &record) {
    bytes.resize(bytes.size() + sizeof record);
    std::memcpy(bytes.data() + bytes.size() - sizeof record, &record, sizeof record);
}

// strncpy fills the rest of the field with zeros and writes no terminator when the name takes all
// N bytes, which is how the fixed name fields of Mach-O are defined.
template <std::size_t N>
void putName(char (&field)[N], const char *name) {
    std::strncpy(field, name, N);
}

// Dyld information opcodes with their operands.
struct Opcodes {
    Bytes bytes;
    // An opcode occupies the high four bits and its immediate the low four, so the immediate must
    // be below 16. Segment 3 with the rebase opcode 0x20 gives 0x23, the byte that the error texts
    // further down name. Returning the object lets the calls be chained in stream order.
    Opcodes &op(std::uint8_t opcode, std::uint8_t immediate = 0) {
        bytes.push_back(std::uint8_t(opcode | immediate));
        return *this;
    }
    // Seven bits per byte, lowest first, with the high bit set while more follow. The loop tests
    // at its end so that 0 still gives one byte. 0x1000 becomes 80 20: the low seven bits are 0,
    // and 0x1000 >> 7 is 0x20.
    Opcodes &uleb(std::uint64_t value) {
        do {
            const std::uint8_t low = value & 0x7f;
            value >>= 7;
            bytes.push_back(std::uint8_t(low | (value ? 0x80 : 0)));
        } while (value);
        return *this;
    }
    // Ends once the remaining value is only the sign and bit 0x40 of the last byte already shows
    // that sign. 100 is 0x64, whose bit 0x40 is set, so a second byte is needed to keep it
    // positive: e4 00. For -64 the single byte 40 suffices, and -300 becomes d4 7d. It relies on
    // >> keeping the sign of a negative value.
    Opcodes &sleb(std::int64_t value) {
        for (bool more = true; more;) {
            const std::uint8_t low = value & 0x7f;
            value >>= 7;
            more = !((value == 0 && !(low & 0x40)) || (value == -1 && (low & 0x40)));
            bytes.push_back(std::uint8_t(low | (more ? 0x80 : 0)));
        }
        return *this;
    }
    Opcodes &text(const char *name) {
        // The extra 1 takes in the terminating zero, which is what ends a name within the opcode
        // stream.
        bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
        return *this;
    }
};

// Rebase opcodes that start at `offset` into __DATA (or segment `segment`).
Opcodes rebaseAt(std::uint64_t offset, std::uint8_t segment = 1) {
    // For an offset below 128 this is 3 bytes long: type, segment, offset. An opcode that a test
    // appends then stands at byte 3, the position the expected error messages quote. Segment 1 is
    // __DATA because bundle() writes it second.
    return Opcodes()
        .op(MachO::REBASE_OPCODE_SET_TYPE_IMM, MachO::REBASE_TYPE_POINTER)
        .op(MachO::REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB, segment)
        .uleb(offset);
}

// Bind opcodes that start at `offset` into __DATA (or segment `segment`) with `symbol` of
// library `ordinal`.
Opcodes bindAt(std::uint64_t offset, const char *symbol = "_malloc", std::uint8_t ordinal = 1,
               std::uint8_t segment = 1) {
    // With the default symbol and an offset below 128 this takes 13 bytes: the ordinal at 0, the
    // symbol opcode at 1, "_malloc" and its zero at 2 to 9, the type at 10, the segment at 11 and
    // the offset at 12. Expected positions such as 11 and 13 in the error texts come from this
    // count. Nothing is bound until the caller appends a DO_BIND opcode.
    return Opcodes()
        .op(MachO::BIND_OPCODE_SET_DYLIB_ORDINAL_IMM, ordinal)
        .op(MachO::BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM)
        .text(symbol)
        .op(MachO::BIND_OPCODE_SET_TYPE_IMM, MachO::BIND_TYPE_POINTER)
        .op(MachO::BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB, segment)
        .uleb(offset);
}

// An export trie whose root leads to each symbol in one edge: symbol and offset from the header.
Bytes exportTrie(const std::vector<std::pair<std::string, std::uint64_t>> &symbols) {
    // The children's offsets are written into the root, so its length must be known first: 2 bytes
    // for the empty export information and the number of edges, then for each symbol its
    // characters, a zero and a one-byte offset. For "_values" alone that is 2 + 7 + 2 = 11, and
    // its node starts at byte 11.
    std::size_t rootSize = 2;
    for (const auto &symbol : symbols) rootSize += symbol.first.size() + 2;
    std::vector<Bytes> nodes;
    for (const auto &symbol : symbols) {
        // A node's information is the flags, 0 for a regular export, and the offset from the
        // header. Its length precedes it: for an offset of 0x1000 the information is 00 80 20 and
        // the whole node 03 00 80 20 00.
        Opcodes info;
        info.uleb(0).uleb(symbol.second);
        Opcodes node;
        node.uleb(info.bytes.size());
        node.bytes.insert(node.bytes.end(), info.bytes.begin(), info.bytes.end());
        node.bytes.push_back(0);  // no children
        nodes.push_back(node.bytes);
    }
    Bytes trie{0, std::uint8_t(symbols.size())};
    std::size_t childOffset = rootSize;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        // From 128 on, an offset would take two bytes as a ULEB, and both rootSize and the single
        // byte pushed below would be wrong. Callers must keep the names few and short.
        EXPECT_LT(childOffset, 128u) << "one-byte child offsets only";
        trie.insert(trie.end(), symbols[i].first.begin(), symbols[i].first.end());
        trie.push_back(0);
        trie.push_back(std::uint8_t(childOffset));
        childOffset += nodes[i].size();
    }
    // The nodes follow the root in the order in which their offsets were added up above; another
    // order would lead the edges to the wrong nodes.
    for (const Bytes &node : nodes) trie.insert(trie.end(), node.begin(), node.end());
    return trie;
}

// The defaults describe a bundle that loads. A test changes the one part it is about and passes
// the rest as it is, so that a refusal can have just that cause.
struct BundleParts {
    std::uint32_t fileType = MachO::MH_BUNDLE;
    // Added to the segments' addresses and to the stored pointers, but not to file offsets, fixup
    // offsets or exports, which count from a segment or from the header.
    std::uint64_t base = 0;  // the address the bundle is linked at
    std::uint32_t dataSectionType = MachO::S_REGULAR;
    // Changes what the section's record says, not the content of __DATA: the eight pointers are
    // written in any case.
    std::uint64_t dataSectionSize = SLOTS * 8;
    // How much of __DATA's page the file holds; the rest of that page of the file is filled
    // with 0xaa, which must not reach the memory.
    std::uint64_t dataFileSize = PAGE;
    std::string library = "/usr/lib/libSystem.B.dylib";
    // Opcode streams that are empty by default; an empty stream is recorded with offset 0 and size
    // 0.
    Opcodes rebases, bindings, weakBindings, lazyBindings;
    // Gives the tests a way to find __DATA in memory: they ask for the symbol "values", without
    // the underscore.
    Bytes exports = exportTrie({{"_values", DATA}});
    std::vector<Bytes> moreCommands;  // after the usual ones
};

// What __DATA's pointer `slot` holds in the file: an address in the bundle's __TEXT.
std::uint64_t storedPointer(std::uint64_t base, std::size_t slot) {
    // Differs from slot to slot, so a fixup applied to the wrong slot shows up as a wrong value
    // there. Slot 3 holds 0x118 in a bundle linked at 0 and 0x40118 in one linked at 0x40000.
    return base + 0x100 + 8 * slot;
}

// Builds the file from the back: first the dyld information, whose offsets and sizes the commands
// need, then the commands, whose number and size the header needs, and last the bytes in file
// order. The commands come out as 0 __TEXT, 1 __DATA, 2 __LINKEDIT, 3 the dyld information, 4 the
// library, and from 5 on those of moreCommands; other helpers rely on these numbers.
Bytes bundle(const BundleParts &parts) {
    Bytes linkedit;
    // Appends one stream to __LINKEDIT and reports where it will lie in the file. The padding that
    // brings the next stream to a multiple of 8 is not counted in the size, so a reader does not
    // see it as opcodes.
    auto place = [&](const Bytes &part, std::uint32_t &offset, std::uint32_t &size) {
        offset = part.empty() ? 0 : std::uint32_t(LINKEDIT + linkedit.size());
        size = std::uint32_t(part.size());
        linkedit.insert(linkedit.end(), part.begin(), part.end());
        while (linkedit.size() % 8) linkedit.push_back(0);
    };
    MachO::dyld_info_command info{};
    info.cmd = MachO::LC_DYLD_INFO_ONLY;
    info.cmdsize = sizeof info;
    place(parts.rebases.bytes, info.rebase_off, info.rebase_size);
    place(parts.bindings.bytes, info.bind_off, info.bind_size);
    place(parts.weakBindings.bytes, info.weak_bind_off, info.weak_bind_size);
    place(parts.lazyBindings.bytes, info.lazy_bind_off, info.lazy_bind_size);
    place(parts.exports, info.export_off, info.export_size);

    Bytes commands;
    // Writes a segment whose address and file offset are both derived from offset. Its size in
    // memory is one page whatever fileSize says, so a smaller fileSize leaves a rest that the
    // loader has to fill with zeros.
    auto segment = [&](const char *name, std::uint64_t offset, std::uint64_t fileSize,
                       std::uint32_t protection, const MachO::section_64 *section) {
        MachO::segment_command_64 command{};
        command.cmd = MachO::LC_SEGMENT_64;
        // The section record is part of the segment's command: its size must be included here and
        // the record must follow at once, as it does below.
        command.cmdsize = sizeof command + (section ? sizeof *section : 0);
        putName(command.segname, name);
        command.vmaddr = parts.base + offset;
        command.vmsize = PAGE;
        command.fileoff = offset;
        command.filesize = fileSize;
        command.maxprot = command.initprot = protection;
        command.nsects = section ? 1 : 0;
        putRecord(commands, command);
        if (section) putRecord(commands, *section);
    };
    MachO::section_64 data{};
    putName(data.sectname, "__data");
    putName(data.segname, "__DATA");
    data.addr = parts.base + DATA;
    data.size = parts.dataSectionSize;
    data.offset = std::uint32_t(DATA);
    data.flags = parts.dataSectionType;
    // The order sets the segment numbers that the fixup opcodes use: 0, 1 and 2. Of the three,
    // __DATA alone is writable.
    segment("__TEXT", 0, PAGE, MachO::VM_PROT_READ | MachO::VM_PROT_EXECUTE, nullptr);
    segment("__DATA", DATA, parts.dataFileSize, MachO::VM_PROT_READ | MachO::VM_PROT_WRITE, &data);
    // Takes the size of the collected streams, so it has to come after the last call of place.
    segment("__LINKEDIT", LINKEDIT, linkedit.size(), MachO::VM_PROT_READ, nullptr);
    putRecord(commands, info);
    MachO::dylib_command dylib{};
    dylib.cmd = MachO::LC_LOAD_DYLIB;
    // The record, the name and its zero, rounded up to a multiple of 8. For the default library
    // that is 24 + 26 + 1 = 51, which becomes 56.
    dylib.cmdsize = std::uint32_t(sizeof dylib + parts.library.size() + 1 + 7) / 8 * 8;
    // The name is given as an offset from the start of the command; here it follows the record
    // directly.
    dylib.dylib.name = sizeof dylib;
    const std::size_t dylibEnd = commands.size() + dylib.cmdsize;
    putRecord(commands, dylib);
    commands.insert(commands.end(), parts.library.begin(), parts.library.end());
    // Growing to the end computed above supplies both the zero after the name and the padding that
    // cmdsize includes.
    commands.resize(dylibEnd);
    for (const Bytes &command : parts.moreCommands)
        commands.insert(commands.end(), command.begin(), command.end());

    MachO::mach_header_64 header{};
    header.magic = MachO::MH_MAGIC_64;
    header.cputype = HOST_CPU;
    header.filetype = parts.fileType;
    // The five commands written above plus the extra ones. The count must be changed along with
    // them if another command becomes standard.
    header.ncmds = 5 + std::uint32_t(parts.moreCommands.size());
    header.sizeofcmds = std::uint32_t(commands.size());
    header.flags = MachO::MH_DYLDLINK | MachO::MH_TWOLEVEL;
    Bytes bytes;
    putRecord(bytes, header);
    bytes.insert(bytes.end(), commands.begin(), commands.end());
    // The resize after this line would silently cut off commands that reach beyond the first page,
    // so the limit is checked before it.
    EXPECT_LE(bytes.size(), PAGE) << "the load commands outgrow __TEXT";
    bytes.resize(DATA);
    for (std::size_t slot = 0; slot < SLOTS; ++slot) {
        const std::uint64_t pointer = storedPointer(parts.base, slot);
        bytes.resize(bytes.size() + 8);
        std::memcpy(bytes.data() + bytes.size() - 8, &pointer, 8);
    }
    // Fills up with zeros to the end of what the file is to hold of __DATA. The maximum keeps a
    // dataFileSize below 64 from cutting off the pointers just written.
    bytes.resize(std::max(bytes.size(), DATA + parts.dataFileSize));
    // With the default dataFileSize the page is already full and this adds nothing. With 64, the
    // bytes from 0x1040 up to 0x2000 become 0xaa, outside the segment's file content but still on
    // its page of the file.
    bytes.resize(LINKEDIT, 0xaa);
    bytes.insert(bytes.end(), linkedit.begin(), linkedit.end());
    return bytes;
}

// A load command of `cmd` with a record of `Record` and nothing else set.
template <typename Record>
Bytes command(std::uint32_t cmd) {
    // For commands that the loader refuses by their kind alone, so the other fields can stay zero.
    Record record{};
    record.cmd = cmd;
    record.cmdsize = sizeof record;
    Bytes bytes;
    putRecord(bytes, record);
    return bytes;
}

// The offset of each load command in `bytes`.
std::vector<std::size_t> commandOffsets(const Bytes &bytes) {
    // Walks the commands by the sizes they state, without checking them. It therefore has to be
    // given a file whose commands are still whole; the helpers below find their offset first and
    // do the damage afterwards.
    MachO::mach_header_64 header;
    std::memcpy(&header, bytes.data(), sizeof header);
    std::vector<std::size_t> offsets;
    std::size_t offset = sizeof header;
    for (std::uint32_t i = 0; i < header.ncmds; ++i) {
        offsets.push_back(offset);
        MachO::load_command command;
        std::memcpy(&command, bytes.data() + offset, sizeof command);
        offset += command.cmdsize;
    }
    return offsets;
}

// Changes the record of type `Record` at `offset` of `bytes`.
template <typename Record, typename Change>
Bytes changed(Bytes bytes, std::size_t offset, Change change) {
    // The bytes come in by value, so the caller's file stays as it was and one good bundle can
    // serve many cases. The record is copied out and back because offset need not be aligned for
    // it, and it must lie wholly inside the bytes.
    Record record;
    std::memcpy(&record, bytes.data() + offset, sizeof record);
    change(record);
    std::memcpy(bytes.data() + offset, &record, sizeof record);
    return bytes;
}

// Gives the parts and not the finished bytes, so that a caller can still choose the base or add a
// segment before the bundle is made.
BundleParts withRebases(Opcodes rebases) {
    BundleParts parts;
    parts.rebases = std::move(rebases);
    return parts;
}

BundleParts withBindings(Opcodes bindings) {
    BundleParts parts;
    parts.bindings = std::move(bindings);
    return parts;
}

// The file's load commands end 8 bytes into the last one.
Bytes lastCommandPastTheFile() {
    Bytes bytes = bundle({});
    const std::size_t last = commandOffsets(bytes).back();
    // Eight bytes are the command's type and size. The reader can still learn how long the command
    // claims to be, and only then finds that the file ends before it does.
    bytes.resize(last + 8);
    return bytes;
}

// The header's total of the load commands leaves out the last 8 bytes of the last one.
Bytes lastCommandPastTheTotal() {
    // The file keeps all its bytes, so this command breaks the limit of the header's total and not
    // that of the file; the two have messages of their own.
    return changed<MachO::mach_header_64>(bundle({}), 0,
                                          [](auto &header) { header.sizeofcmds -= 8; });
}

// LC_DYLD_INFO_ONLY's size is one byte short of its record.
Bytes commandShortOfItsRecord() {
    // Command 3 is the dyld information. Its record has 48 bytes, so 47 is still a plausible size
    // for some command, but not for this one.
    const std::size_t dyldInfo = commandOffsets(bundle({}))[3];
    return changed<MachO::load_command>(bundle({}), dyldInfo,
                                        [](auto &command) { command.cmdsize -= 1; });
}

// A command whose size is below that of its own header.
Bytes commandTooSmall() {
    // A command's type and size alone take 8 bytes. With a size of 4, the next command would seem
    // to start inside this one.
    const std::size_t dyldInfo = commandOffsets(bundle({}))[3];
    return changed<MachO::load_command>(bundle({}), dyldInfo,
                                        [](auto &command) { command.cmdsize = 4; });
}

// __DATA keeps its page of the file but asks for half a page of memory.
Bytes segmentFileSizeOverMemorySize() {
    // The file content stays at 4096 bytes while the memory becomes 2048, the two numbers that the
    // expected message quotes.
    const std::size_t data = commandOffsets(bundle({}))[1];
    return changed<MachO::segment_command_64>(bundle({}), data,
                                              [](auto &segment) { segment.vmsize = PAGE / 2; });
}

// __DATA's memory reaches one byte into __LINKEDIT's.
Bytes dataReachingIntoLinkedit() {
    const std::size_t data = commandOffsets(bundle({}))[1];
    return changed<MachO::segment_command_64>(bundle({}), data,
                                              [](auto &segment) { segment.vmsize = PAGE + 1; });
}

// In a bundle linked above 0, __LINKEDIT moved below __TEXT so that it ends one byte into it.
Bytes linkeditEndingInsideText() {
    // Linked at 0 there would be no addresses below __TEXT to move to. From 0x40000 the segment
    // goes to 0x3f001 and, one page long, ends at 0x40001, one byte past the start of __TEXT. The
    // overlap is thus with a segment that comes earlier in the file but higher in memory.
    BundleParts parts;
    parts.base = 0x40000;
    const Bytes bytes = bundle(parts);
    return changed<MachO::segment_command_64>(bytes, commandOffsets(bytes)[2], [](auto &segment) {
        segment.vmaddr = 0x40000 - PAGE + 1;
    });
}

// __DATA's memory reaches past the top of the address space.
Bytes segmentWrappingAround() {
    // The start is 0x800 below the highest address and the size is 0x1000, so start plus size
    // overflows 64 bits and comes out small. An end computed without regard to that would look
    // valid.
    const std::size_t data = commandOffsets(bundle({}))[1];
    return changed<MachO::segment_command_64>(
        bundle({}), data, [](auto &segment) { segment.vmaddr = ~std::uint64_t{0} - PAGE / 2; });
}

// __LINKEDIT's file content reaches a page past the end of the file.
Bytes segmentPastTheFile() {
    const std::size_t linkedit = commandOffsets(bundle({}))[2];
    return changed<MachO::segment_command_64>(bundle({}), linkedit,
                                              [](auto &segment) { segment.filesize += PAGE; });
}

Bytes executable() {
    BundleParts parts;
    parts.fileType = MachO::MH_EXECUTE;
    return bundle(parts);
}

// __DATA's section of `type`, holding one pointer.
Bytes withDataSectionOfType(std::uint32_t type) {
    // The content of __DATA is the same as usual; the section's type alone turns its first pointer
    // into one to a function that would have to run at loading or unloading.
    BundleParts parts;
    parts.dataSectionType = type;
    parts.dataSectionSize = 8;
    return bundle(parts);
}

Bytes withCommand(Bytes command) {
    BundleParts parts;
    parts.moreCommands.push_back(std::move(command));
    return bundle(parts);
}

Bytes linkingAnotherLibrary() {
    BundleParts parts;
    parts.library = "/usr/lib/libother.dylib";
    return bundle(parts);
}

// A universal file of the bundle for each of `processors`, a page apart; the last ends the file.
Bytes universalOfBundles(const std::vector<std::uint32_t> &processors) {
    // The slices are copies of one bundle; just the processor in the table tells them apart. A
    // bundle is a little over two pages long, so the stride is 0x3000 and two slices start at
    // 0x1000 and 0x4000.
    const Bytes slice = bundle({});
    const std::uint64_t stride = (slice.size() + PAGE - 1) / PAGE * PAGE;
    Bytes bytes;
    putBigEndian(bytes, MachO::FAT_MAGIC);
    putBigEndian(bytes, std::uint32_t(processors.size()));
    for (std::size_t i = 0; i < processors.size(); ++i) {
        for (std::uint32_t field : {processors[i], 3u, std::uint32_t(PAGE + i * stride),
                                    std::uint32_t(slice.size()), 12u})
            putBigEndian(bytes, field);
    }
    for (std::size_t i = 0; i < processors.size(); ++i) {
        // Pads with zeros up to the slice's start. Nothing is padded after the last one, so its
        // end is the end of the file, which the limit cases build on.
        bytes.resize(PAGE + i * stride);
        bytes.insert(bytes.end(), slice.begin(), slice.end());
    }
    return bytes;
}

// An export whose offset from the header wraps around to just before a bundle linked above 0.
Bytes exportBeforeTheImage() {
    // Added to a base of 0x40000, the offset ~0 wraps around to 0x3ffff, one byte before the
    // header. A comparison with the image's end alone would let that address pass.
    BundleParts parts;
    parts.base = 0x40000;
    parts.exports = exportTrie({{"_values", DATA}, {"_before", ~std::uint64_t{0}}});
    return bundle(parts);
}

Bytes weakBinding() {
    BundleParts parts;
    // Weak bindings look a symbol up by name, so this stream sets no library ordinal. Apart from
    // that it would bind slot 0 of __DATA to _malloc like a normal one.
    parts.weakBindings = Opcodes()
                             .op(MachO::BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM)
                             .text("_malloc")
                             .op(MachO::BIND_OPCODE_SET_TYPE_IMM, MachO::BIND_TYPE_POINTER)
                             .op(MachO::BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB, 1)
                             .uleb(0)
                             .op(MachO::BIND_OPCODE_DO_BIND)
                             .op(MachO::BIND_OPCODE_DONE);
    return bundle(parts);
}

Bytes withExports(const std::vector<std::pair<std::string, std::uint64_t>> &symbols) {
    BundleParts parts;
    parts.exports = exportTrie(symbols);
    return bundle(parts);
}

Bytes exportTrieOf(Bytes trie) {
    BundleParts parts;
    parts.exports = std::move(trie);
    return bundle(parts);
}

// A trie whose node for "_a" has an edge "b" back to itself.
Bytes exportTrieWithACycle() {
    // The root takes bytes 0 to 5: no information, one edge "_a" to byte 6. The node there has no
    // information either and one edge "b" back to byte 6, so a walk that merely follows edges gets
    // longer and longer names without end.
    return exportTrieOf({0, 1, '_', 'a', 0, 6, /* 6: */ 0, 1, 'b', 0, 6});
}

// The export _v, at __DATA, with `flags`.
Bytes exportOfKind(std::uint8_t flags) {
    // The node at byte 6 holds 3 bytes of information: the flags, which must be below 128 to be a
    // ULEB of one byte, and 80 20, which is 0x1000, the offset of __DATA. The last 0 says that it
    // has no children.
    return exportTrieOf({0, 1, '_', 'v', 0, 6, /* 6: */ 3, flags, 0x80, 0x20, 0});
}

Bytes withRebasesOnly(Opcodes rebases) { return bundle(withRebases(std::move(rebases))); }

// A load that does not end (a walk around a loop) ends the test program within seconds, naming
// its case, instead of hanging until the test runner gives up.
constexpr unsigned LOAD_SECONDS = 20;
// Read by the signal handler while a load is running, hence the volatile pointer. It must point to
// text that outlives the load; the cases use string literals.
const char *volatile caseLoading = "";

// Runs inside a signal handler, possibly in the middle of an allocation, so it uses write and
// _Exit in place of streams and exit, which could wait for a lock that the interrupted code holds.
void loadTookTooLong(int) {
    const char text[] = "a load did not end in time: ";
    // The results are stored and then discarded: a failed write cannot be reported from here, and
    // the program ends either way.
    ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    written = ::write(STDERR_FILENO, caseLoading, std::strlen(caseLoading));
    written = ::write(STDERR_FILENO, "\n", 1);
    static_cast<void>(written);
    std::_Exit(1);
}
Bytes withBindingsOnly(Opcodes bindings) { return bundle(withBindings(std::move(bindings))); }

// The expected texts are parts of the messages, chosen so that each names the reason for the
// refusal. A bundle that was refused for another reason fails its case as well.
TEST(MachOModule, RefusesCraftedBundlesThatDyldWouldNotRunAlikeSayingWhy) {
    struct Case {
        const char *name;
        Bytes bytes;
        const char *errorPart;
    };
    // Three kinds of refusal are mixed here: damaged structure, features that the loader does not
    // carry out, such as initialisers, chained fixups or weak bindings, and fixups or exports that
    // would leave the bundle's own memory. For the last kind, offset PAGE - 4 is a pointer whose
    // first half still lies in __DATA and whose second half does not.
    const Case cases[] = {
        {"a load command past the file", lastCommandPastTheFile(),
         "load command 4 runs past the end of the file"},
        {"a load command past the commands' total", lastCommandPastTheTotal(),
         "load command 4 runs past the load commands' total size"},
        {"a load command smaller than its header", commandTooSmall(), "load command 3 is damaged"},
        {"a load command one byte short of its record", commandShortOfItsRecord(),
         "load command 3 is cut short"},
        {"file size over memory size", segmentFileSizeOverMemorySize(),
         "segment __DATA holds more of the file (4096 bytes) than its memory size (2048)"},
        {"a segment wrapping around", segmentWrappingAround(),
         "segment __DATA wraps around the address space"},
        {"a segment past the file", segmentPastTheFile(),
         "segment __LINKEDIT lies outside the file"},
        {"a segment reaching into the next", dataReachingIntoLinkedit(),
         "segment __LINKEDIT overlaps segment __DATA"},
        {"a segment ending inside an earlier one", linkeditEndingInsideText(),
         "segment __LINKEDIT overlaps segment __TEXT"},
        {"an executable", executable(), "is an executable (MH_EXECUTE)"},
        {"a terminator section", withDataSectionOfType(MachO::S_MOD_TERM_FUNC_POINTERS),
         "has initialisers or finalisers (__data)"},
        {"an initialiser section", withDataSectionOfType(MachO::S_MOD_INIT_FUNC_POINTERS),
         "has initialisers or finalisers (__data)"},
        {"an initialiser offsets section", withDataSectionOfType(0x16 /* S_INIT_FUNC_OFFSETS */),
         "has initialisers or finalisers (__data)"},
        {"an initialisation routine",
         withCommand(command<MachO::routines_command_64>(MachO::LC_ROUTINES_64)),
         "has an initialisation routine (LC_ROUTINES_64)"},
        {"chained fixups",
         withCommand(command<MachO::linkedit_data_command>(MachO::LC_DYLD_CHAINED_FIXUPS)),
         "uses chained fixups (LC_DYLD_CHAINED_FIXUPS)"},
        {"an exports trie command",
         withCommand(command<MachO::linkedit_data_command>(MachO::LC_DYLD_EXPORTS_TRIE)),
         "keeps its exports in LC_DYLD_EXPORTS_TRIE"},
        {"a library besides libSystem", linkingAnotherLibrary(), "links /usr/lib/libother.dylib"},
        {"a weak binding", weakBinding(), "binds _malloc weakly"},
        {"an export past the image", withExports({{"_values", DATA}, {"_past", IMAGE_END}}),
         "exports _past outside its segments"},
        {"an export before the image", exportBeforeTheImage(),
         "exports _before outside its segments"},
        {"a cycle in the export trie", exportTrieWithACycle(), "the export trie loops"},
        {"a trie edge back to the root", exportTrieOf({0, 1, '_', 'a', 0, 0}),
         "the export trie points outside itself"},
        {"a thread-local export", exportOfKind(MachO::EXPORT_SYMBOL_FLAGS_KIND_THREAD_LOCAL),
         "export _v is of a kind this reader does not know"},
        {"an absolute export", exportOfKind(MachO::EXPORT_SYMBOL_FLAGS_KIND_ABSOLUTE),
         "export _v is of a kind this reader does not know"},
        {"a rebase across the end of __DATA",
         withRebasesOnly(rebaseAt(PAGE - 4).op(MachO::REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         "slides a pointer outside its writable segments"},
        {"a rebase in __TEXT",
         withRebasesOnly(rebaseAt(0x100, 0).op(MachO::REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         "slides a pointer outside its writable segments"},
        {"a rebase before its segment is set",
         withRebasesOnly(Opcodes().op(MachO::REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         "rebase information is damaged"},
        {"a runaway rebase count",
         withRebasesOnly(
             rebaseAt(0).op(MachO::REBASE_OPCODE_DO_REBASE_ULEB_TIMES).uleb(1ull << 40)),
         "rebase information is damaged"},
        {"a rebase in a segment the bundle lacks",
         withRebasesOnly(rebaseAt(0, 3).op(MachO::REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         "rebase information is damaged"},
        {"a binding across the end of __DATA",
         withBindingsOnly(bindAt(PAGE - 4).op(MachO::BIND_OPCODE_DO_BIND)),
         "binds _malloc outside its writable segments"},
        {"a binding in __TEXT",
         withBindingsOnly(bindAt(0x100, "_malloc", 1, 0).op(MachO::BIND_OPCODE_DO_BIND)),
         "binds _malloc outside its writable segments"},
        {"a binding to the bundle itself",
         withBindingsOnly(bindAt(0, "_malloc", 0).op(MachO::BIND_OPCODE_DO_BIND)),
         "binds _malloc to no library it links"},
        {"a binding to a library it does not link",
         withBindingsOnly(bindAt(0, "_malloc", 2).op(MachO::BIND_OPCODE_DO_BIND)),
         "binds _malloc to no library it links"},
        {"a binding of a function the host lacks",
         withBindingsOnly(bindAt(0, "_puts").op(MachO::BIND_OPCODE_DO_BIND)), "imports _puts"},
        {"a rebase of another type",
         withRebasesOnly(
             Opcodes()
                 .op(MachO::REBASE_OPCODE_SET_TYPE_IMM, MachO::REBASE_TYPE_TEXT_ABSOLUTE32)
                 .op(MachO::REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB, 1)
                 .uleb(0)
                 .op(MachO::REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         "rebase information is damaged"},
        {"a runaway binding count",
         withBindingsOnly(bindAt(0)
                              .op(MachO::BIND_OPCODE_DO_BIND_ULEB_TIMES_SKIPPING_ULEB)
                              .uleb(1ull << 40)
                              .uleb(0)),
         "binding information is damaged"},
        {"a binding of another type",
         withBindingsOnly(bindAt(0)
                              .op(MachO::BIND_OPCODE_SET_TYPE_IMM, MachO::BIND_TYPE_TEXT_ABSOLUTE32)
                              .op(MachO::BIND_OPCODE_DO_BIND)),
         "binding information is damaged"},
    };
    // Installed before the first alarm is set, since the default action of SIGALRM would end the
    // program without naming the case.
    std::signal(SIGALRM, loadTookTooLong);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("crafted_refused.p", c.bytes);
        MachOModule module;
        // Set before the alarm starts, so that the handler names this case and not the one before.
        // The alarm is cancelled right after the load, which keeps its time from running on into
        // the checks.
        caseLoading = c.name;
        ::alarm(LOAD_SECONDS);
        EXPECT_FALSE(module.load(path));
        ::alarm(0);
        EXPECT_NE(module.error().find(c.errorPart), std::string::npos) << module.error();
        // Many of these bundles do export _values, so a null pointer here shows that a refused
        // bundle leaves no symbols behind to be called.
        EXPECT_EQ(module.symbol("values"), nullptr);
        std::filesystem::remove(path);
    }
}

// What the loader must accept at the edges of what it refuses above.
TEST(MachOModule, AcceptsFixupsAndExportsAtTheEdgesOfTheImage) {
    struct Case {
        const char *name;
        Bytes bytes;
    };
    // The counterparts of refusals above: PAGE - 8 is the last offset at which a whole pointer
    // fits into __DATA, and IMAGE_END - 1 the last byte an export may name. The universal files
    // show that a slice may end exactly with the file and that the right slice need not be the
    // first.
    const Case cases[] = {
        {"an export at the image's last byte",
         withExports({{"_values", DATA}, {"_last", IMAGE_END - 1}})},
        {"a rebase of __DATA's last pointer",
         withRebasesOnly(rebaseAt(PAGE - 8).op(MachO::REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1))},
        {"a binding of __DATA's last pointer",
         withBindingsOnly(bindAt(PAGE - 8).op(MachO::BIND_OPCODE_DO_BIND))},
        {"a weak export", exportOfKind(MachO::EXPORT_SYMBOL_FLAGS_WEAK_DEFINITION)},
        {"a universal file whose slice ends the file", universalOfBundles({HOST_CPU})},
        {"a universal file with this processor's slice second",
         universalOfBundles({OTHER_CPU, HOST_CPU})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("crafted_edges.p", c.bytes);
        MachOModule module;
        EXPECT_TRUE(module.load(path)) << module.error();
        std::filesystem::remove(path);
    }

    // Loading without an error is not enough for the export at the edge; its address has to be
    // right too. The distance between the two symbols must be 0x2fff - 0x1000 = 0x1fff bytes,
    // wherever the image was placed.
    const std::string path =
        writeFile("crafted_last.p", withExports({{"_values", DATA}, {"_last", IMAGE_END - 1}}));
    MachOModule module;
    ASSERT_TRUE(module.load(path)) << module.error();
    EXPECT_EQ(static_cast<std::uint8_t *>(module.symbol("last")) -
                  static_cast<std::uint8_t *>(module.symbol("values")),
              std::ptrdiff_t(IMAGE_END - 1 - DATA));
    std::filesystem::remove(path);
}

// The protection of the host's page at `address`, as /proc/self/maps shows it: "r-x" and alike.
std::string protectionAt(const void *address) {
    // A line of this file begins with "start-end protection", the addresses in hexadecimal.
    // Reading start stops at the dash, which goes into a char of its own, and the protection
    // follows as text.
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::string protection;
        fields >> std::hex >> start >> dash >> end >> protection;
        // The end address belongs to the next mapping, hence the strict comparison. The fourth
        // letter, which tells private from shared, is cut off because the tests do not ask about
        // it.
        if (at >= start && at < end) return protection.substr(0, 3);
    }
    // A text that equals no protection, so that a comparison with it fails and prints what was
    // found.
    return "unmapped";
}

// Each segment in memory: its protection, and past its file content, zero whatever the file
// holds after it.
TEST(MachOModule, MapsEachSegmentWithItsProtectionAndZeroesTheRest) {
    BundleParts parts;
    // The file holds just the 64 bytes of pointers as content of __DATA, and bundle() fills the
    // rest of the page with 0xaa. A loader that mapped the file's whole page would bring those
    // bytes into memory.
    parts.dataFileSize = SLOTS * 8;
    const std::string path = writeFile("crafted_zero.p", bundle(parts));
    MachOModule module;
    ASSERT_TRUE(module.load(path)) << module.error();
    // The file is removed while the module is still in use: from here on the test reads what was
    // loaded, not the file.
    std::filesystem::remove(path);
    const auto *data = static_cast<const std::uint8_t *>(module.symbol("values"));
    ASSERT_NE(data, nullptr);
    std::uint64_t first;
    std::memcpy(&first, data, sizeof first);
    // This bundle has no rebases, so the stored 0x100 must arrive unchanged even though the image
    // does not lie at address 0.
    EXPECT_EQ(first, storedPointer(0, 0));
    // Searches from the end of the file content to the end of the page for a byte that is not
    // zero; the message gives its offset in __DATA.
    const auto stray =
        std::find_if(data + SLOTS * 8, data + PAGE, [](std::uint8_t b) { return b; });
    EXPECT_EQ(stray, data + PAGE) << "byte " << (stray - data) << " of __DATA is not zero";
    // "values" is the start of __DATA, so the header, and with it __TEXT, lies DATA bytes before
    // it and __LINKEDIT one page after it.
    EXPECT_EQ(protectionAt(data - DATA), "r-x") << "__TEXT";
    EXPECT_EQ(protectionAt(data), "rw-") << "__DATA";
    EXPECT_EQ(protectionAt(data + PAGE), "r--") << "__LINKEDIT";
}

// Each slot of __DATA after loading: kept as stored ('.'), slid by the load address ('r'), or
// bound to malloc plus the next of the case's addends ('b').
TEST(MachOModule, AppliesEachKindOfRebaseAndBinding) {
    using namespace MachO;
    // The string slots has one character per pointer of __DATA, and addends has one number for
    // each 'b' in it, in the order of the slots and not of the opcodes.
    struct Case {
        const char *name;
        BundleParts parts;
        const char *slots;
        std::vector<std::int64_t> addends;
    };
    // The lazy stream is a row of entries that each set their own place, library and symbol and
    // end with DONE. A reader that stopped at the first DONE would bind slot 2 and miss slot 3.
    BundleParts lazy;
    for (std::uint64_t offset : {16, 24}) {
        lazy.lazyBindings.op(BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB, 1)
            .uleb(offset)
            .op(BIND_OPCODE_SET_DYLIB_ORDINAL_IMM, 1)
            .op(BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM)
            .text("_malloc")
            .op(BIND_OPCODE_DO_BIND)
            .op(BIND_OPCODE_DONE);
    }
    // A fixup moves the position on by 8, and further additions count from there. Three times
    // skipping 8 from offset 0 gives 0, 16 and 32, and leaves the position at 48, so one more
    // rebase hits slot 6: "r.r.r.r.". Going backwards, a rebase at 40 leaves the position at 48,
    // and adding 2^64 - 40 wraps around to 8, which is slot 1.
    const Case cases[] = {
        {"DO_REBASE_IMM_TIMES",
         withRebases(rebaseAt(8).op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 3)),
         ".rrr....",
         {}},
        {"DO_REBASE_ULEB_TIMES",
         withRebases(rebaseAt(0).op(REBASE_OPCODE_DO_REBASE_ULEB_TIMES).uleb(2)),
         "rr......",
         {}},
        {"ADD_ADDR_ULEB",
         withRebases(rebaseAt(0)
                         .op(REBASE_OPCODE_ADD_ADDR_ULEB)
                         .uleb(16)
                         .op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         "..r.....",
         {}},
        {"ADD_ADDR_IMM_SCALED",
         withRebases(rebaseAt(8)
                         .op(REBASE_OPCODE_ADD_ADDR_IMM_SCALED, 3)
                         .op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         "....r...",
         {}},
        {"DO_REBASE_ADD_ADDR_ULEB",
         withRebases(rebaseAt(8)
                         .op(REBASE_OPCODE_DO_REBASE_ADD_ADDR_ULEB)
                         .uleb(16)
                         .op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         ".r..r...",
         {}},
        {"DO_REBASE_ULEB_TIMES_SKIPPING_ULEB",
         withRebases(rebaseAt(0)
                         .op(REBASE_OPCODE_DO_REBASE_ULEB_TIMES_SKIPPING_ULEB)
                         .uleb(3)
                         .uleb(8)
                         .op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         "r.r.r.r.",
         {}},
        // The linker steps back with a number that wraps around.
        {"ADD_ADDR_ULEB backwards",
         withRebases(rebaseAt(40)
                         .op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)
                         .op(REBASE_OPCODE_ADD_ADDR_ULEB)
                         .uleb(~std::uint64_t{40} + 1)
                         .op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         ".r...r..",
         {}},
        {"bind ADD_ADDR_ULEB backwards",
         withBindings(bindAt(48)
                          .op(BIND_OPCODE_DO_BIND)
                          .op(BIND_OPCODE_ADD_ADDR_ULEB)
                          .uleb(~std::uint64_t{48} + 1)
                          .op(BIND_OPCODE_DO_BIND)),
         ".b....b.",
         {0, 0}},
        {"DO_BIND with addends 16 and -16",
         withBindings(bindAt(0)
                          .op(BIND_OPCODE_SET_ADDEND_SLEB)
                          .sleb(16)
                          .op(BIND_OPCODE_DO_BIND)
                          .op(BIND_OPCODE_SET_ADDEND_SLEB)
                          .sleb(-16)
                          .op(BIND_OPCODE_DO_BIND)),
         "bb......",
         {16, -16}},
        {"addends of two bytes, 100 and -300",
         withBindings(bindAt(16)
                          .op(BIND_OPCODE_SET_ADDEND_SLEB)
                          .sleb(100)
                          .op(BIND_OPCODE_DO_BIND)
                          .op(BIND_OPCODE_SET_ADDEND_SLEB)
                          .sleb(-300)
                          .op(BIND_OPCODE_DO_BIND)),
         "..bb....",
         {100, -300}},
        // Its one byte is the sign bit alone: the smallest addend of one byte.
        {"addend -64",
         withBindings(bindAt(0).op(BIND_OPCODE_SET_ADDEND_SLEB).sleb(-64).op(BIND_OPCODE_DO_BIND)),
         "b.......",
         {-64}},
        {"DO_BIND_ADD_ADDR_ULEB",
         withBindings(
             bindAt(0).op(BIND_OPCODE_DO_BIND_ADD_ADDR_ULEB).uleb(8).op(BIND_OPCODE_DO_BIND)),
         "b.b.....",
         {0, 0}},
        {"DO_BIND_ADD_ADDR_IMM_SCALED",
         withBindings(
             bindAt(8).op(BIND_OPCODE_DO_BIND_ADD_ADDR_IMM_SCALED, 2).op(BIND_OPCODE_DO_BIND)),
         ".b..b...",
         {0, 0}},
        {"DO_BIND_ULEB_TIMES_SKIPPING_ULEB",
         withBindings(bindAt(8)
                          .op(BIND_OPCODE_DO_BIND_ULEB_TIMES_SKIPPING_ULEB)
                          .uleb(2)
                          .uleb(16)
                          .op(BIND_OPCODE_DO_BIND)),
         ".b..b..b",
         {0, 0, 0}},
        {"ADD_ADDR_ULEB and SET_DYLIB_ORDINAL_ULEB",
         withBindings(bindAt(0, "_malloc", 0)
                          .op(BIND_OPCODE_SET_DYLIB_ORDINAL_ULEB)
                          .uleb(1)
                          .op(BIND_OPCODE_ADD_ADDR_ULEB)
                          .uleb(40)
                          .op(BIND_OPCODE_DO_BIND)),
         ".....b..",
         {0}},
        {"lazy bindings, one entry each", lazy, "..bb....", {0, 0}},
    };
    // The address of malloc in this very program, which is what the import _malloc must be bound
    // to.
    const auto malloc = reinterpret_cast<std::uintptr_t>(&std::malloc);
    // Linked at 0, the slide equals the load address, and a loader that added the load address
    // instead of the slide would pass. The second base tells the two apart.
    for (std::uint64_t base : {std::uint64_t{0}, std::uint64_t{0x40000}}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", linked at " + std::to_string(base));
            // A copy, since the cases are const and are used once for each base. The opcodes count
            // from the segment's start, so they hold for both bases unchanged.
            BundleParts parts = c.parts;
            parts.base = base;
            const std::string path = writeFile("crafted_fixups.p", bundle(parts));
            MachOModule module;
            ASSERT_TRUE(module.load(path)) << module.error();
            std::filesystem::remove(path);
            const auto *values = static_cast<const std::uint64_t *>(module.symbol("values"));
            ASSERT_NE(values, nullptr);
            // How far the image lies from where it was linked: the address found for __DATA less
            // the one it was linked at. The subtraction is modulo 2^64, so an image below its
            // linked address works too.
            const std::uint64_t slide = reinterpret_cast<std::uintptr_t>(values) - (base + DATA);
            std::size_t addend = 0;
            for (std::size_t slot = 0; slot < SLOTS; ++slot) {
                std::uint64_t expected = storedPointer(base, slot);
                if (c.slots[slot] == 'r') expected += slide;
                // A binding replaces the stored pointer instead of adding to it. A negative addend
                // wraps when converted, so adding it subtracts: for -16 the result is malloc less
                // 16. Using at() makes a case with too few addends throw instead of reading past
                // the list.
                if (c.slots[slot] == 'b') expected = malloc + std::uint64_t(c.addends.at(addend++));
                EXPECT_EQ(values[slot], expected)
                    << "slot " << slot << " ('" << c.slots[slot] << "')";
            }
        }
    }
}

// The arguments of a variadic call on arm64 macOS: each in its own 8-byte slot.
struct AppleArguments {
    // The bytes of the argument area; its data pointer is what the formatter receives as the
    // va_list. It becomes invalid when another argument is added, so it is taken once the list is
    // complete.
    std::vector<unsigned char> slots;
    template <typename T>
    AppleArguments &add(T value) {
        // Starts as zero, so the bytes above a smaller argument are 0 and not its sign: the int -7
        // is stored as 0xfffffff9 with a zero upper half. The formatter has to read an int as 32
        // bits to get -7 back.
        std::uint64_t slot = 0;
        // A type above 8 bytes would not fit into the single slot that this models, so it is
        // refused when compiling.
        static_assert(sizeof value <= sizeof slot);
        std::memcpy(&slot, &value, sizeof value);
        slots.resize(slots.size() + 8);
        std::memcpy(slots.data() + slots.size() - 8, &slot, sizeof slot);
        return *this;
    }
};

TEST(MachOModule, FormatsFromAnAppleArm64VaList) {
    struct Case {
        const char *format;
        AppleArguments arguments;
        const char *expected;
    };
    // The short forms cut the int down to their type: 300 becomes 300 - 256 = 44 as %hhd, 200
    // becomes -56, and 40000 becomes 40000 - 65536 = -25536 as %hd. Each '*' takes a slot of its
    // own before the value it applies to, so a formatter that failed to move on would print the
    // width as the value.
    const Case cases[] = {
        {"%s", AppleArguments().add("Select polygon pairs."), "Select polygon pairs."},
        {"[%d|%u|%x]", AppleArguments().add(-7).add(7u).add(255u), "[-7|7|ff]"},
        {"%lld %hhd", AppleArguments().add(-5000000000LL).add(300), "-5000000000 44"},
        {"%5.2f|%-4s|", AppleArguments().add(3.14159).add("ab"), " 3.14|ab  |"},
        {"%*d|%.*s", AppleArguments().add(4).add(42).add(2).add("xyz"), "  42|xy"},
        {"100%% %c", AppleArguments().add(int('!')), "100% !"},
        {"%hhd|%hhu|%hd", AppleArguments().add(200).add(-1).add(40000), "-56|255|-25536"},
        // A negative width from '*' is the '-' flag and its absolute value; a negative
        // precision is none.
        {"%*d|", AppleArguments().add(-4).add(42), "42  |"},
        {"%-*d|", AppleArguments().add(-4).add(42), "42  |"},
        {"%0*d|", AppleArguments().add(-5).add(42), "42   |"},
        {"%*s|%*s|", AppleArguments().add(-3).add("a").add(3).add("b"), "a  |  b|"},
        {"%*.*f|", AppleArguments().add(-6).add(-1).add(0.5), "0.500000|"},
        {"%.*d|", AppleArguments().add(-3).add(7), "7|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        char text[64];
        const int length = formatAppleArm64(text, sizeof text, c.format, c.arguments.slots.data());
        EXPECT_STREQ(text, c.expected);
        // The return value is the length of the text without its terminator, as for vsnprintf.
        EXPECT_EQ(length, int(std::strlen(c.expected)));
    }
}

TEST(MachOModule, FormattingCutsTheTextAndRefusesPercentN) {
    const AppleArguments arguments = AppleArguments().add("Must be in poly select mode");
    char text[8];
    // The result is the length the whole text would have, 27, and not the 7 characters that fit.
    // The eighth byte of the buffer holds the terminator, so the text ends after "Must be".
    EXPECT_EQ(formatAppleArm64(text, sizeof text, "%s", arguments.slots.data()), 27);
    EXPECT_STREQ(text, "Must be");

    int written = 0;
    const AppleArguments pointer = AppleArguments().add(&written);
    // With %n a format string would write through a pointer taken from the arguments. The call
    // must report failure, and the check below shows that the variable was left alone.
    EXPECT_EQ(formatAppleArm64(text, sizeof text, "%n", pointer.slots.data()), -1);
    EXPECT_EQ(written, 0);
}

// ---- Every limit of the reader and the loader, at it and at the first value past it ----------

// `bytes` with the big-endian U4 at `at` set to `value`, as a universal file's table holds it.
Bytes withBigEndian(Bytes bytes, std::size_t at, std::uint32_t value) {
    // Shifts by 24, 16, 8 and 0 put the highest byte first. The four bytes from at on must exist
    // already; nothing is appended.
    for (int b = 0; b < 4; ++b) bytes[at + std::size_t(b)] = std::uint8_t(value >> (24 - 8 * b));
    return bytes;
}

Bytes firstBytes(const Bytes &bytes, std::size_t count) {
    // The count must not exceed the size, since the end iterator is computed without a check.
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(count));
}

// `bytes` with a bit of byte `at` flipped.
Bytes withByteChanged(Bytes bytes, std::size_t at) {
    // Flipping the lowest bit changes the byte whatever its value is, so no case can turn out to
    // be the original file.
    bytes[at] ^= 1;
    return bytes;
}

// A universal file of `count` architecture entries, each a slice of no bytes at offset 0, and
// `tableBytes` bytes of its table.
Bytes universalTable(std::uint32_t count, std::size_t tableBytes) {
    Bytes bytes;
    putBigEndian(bytes, MachO::FAT_MAGIC);
    putBigEndian(bytes, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Offset 0 and size 0 lie inside any file, so a slice itself gives no cause for refusal
        // and just the length of the table is tested.
        for (std::uint32_t field : {HOST_CPU, 3u, 0u, 0u, 12u}) putBigEndian(bytes, field);
    }
    // An entry takes 20 bytes. Two of them need 40, so 39 cuts off the last byte of the table
    // while its count still says two.
    bytes.resize(8 + tableBytes);
    return bytes;
}

// A universal file's entry `slice` changed: its slice of `size` bytes at `offset`.
Bytes withSliceAt(Bytes bytes, std::size_t slice, std::uint32_t offset, std::uint32_t size) {
    // The header takes 8 bytes and each entry 20, so entry 1 starts at byte 28. Within an entry
    // the offset is the third field, at byte 8, and the size the fourth, at byte 12.
    const std::size_t entry = 8 + 20 * slice;
    return withBigEndian(withBigEndian(std::move(bytes), entry + 8, offset), entry + 12, size);
}

std::uint32_t bigEndianAt(const Bytes &bytes, std::size_t at) {
    // The bytes are converted before shifting, because a byte of 0x80 or more shifted by 24 as an
    // int would run into its sign.
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

TEST(MachOFile, ReadsTheSlicesOfAFileUpToItsEndAndNamesWhatLiesPast) {
    struct Case {
        std::string name;
        Bytes bytes;
        std::string error;  // empty when the slices are read
    };
    const Bytes thin = bundle({});
    const Bytes universal = universalOfBundles({OTHER_CPU, HOST_CPU});
    // Entry 1 starts at byte 28. Its slice ends the file, so its size plus one is the first size
    // that is too large at that offset.
    const std::uint32_t lastOffset = bigEndianAt(universal, 28 + 8);
    const std::uint32_t lastSize = bigEndianAt(universal, 28 + 12);
    const auto end = std::uint32_t(universal.size());
    // The same excess of one byte is tried on both slices, because the reader has to check them
    // all and give the right number, not just the slice this processor needs. A slice of no bytes
    // may start at the end of the file but not one byte further.
    std::vector<Case> cases = {
        {"no byte", {}, "too short for a Mach-O file"},
        {"3 bytes", firstBytes(thin, 3), "too short for a Mach-O file"},
        {"the 64-bit magic alone", firstBytes(thin, 4), "the Mach-O header is cut short"},
        {"a header one byte short", firstBytes(thin, 31), "the Mach-O header is cut short"},
        {"a header alone", firstBytes(thin, 32), ""},
        {"an architecture table one byte short", universalTable(2, 39),
         "the universal file's architecture table is cut short"},
        {"a whole architecture table", universalTable(2, 40), ""},
        {"the last slice one byte past the end",
         withSliceAt(universal, 1, lastOffset, lastSize + 1), "slice 1 lies outside the file"},
        {"the last slice ending the file", universal, ""},
        {"the first slice one byte past the end",
         withSliceAt(universal, 0, lastOffset, lastSize + 1), "slice 0 lies outside the file"},
        {"a slice of no bytes one byte past the end", withSliceAt(universal, 1, end + 1, 0),
         "slice 1 lies outside the file"},
        {"a slice of no bytes at the end", withSliceAt(universal, 1, end, 0), ""},
    };
    // One case for each byte of both magic numbers, so that a comparison which left out a byte
    // would be noticed.
    for (std::size_t b = 0; b < 4; ++b) {
        cases.push_back({"the 64-bit magic wrong in byte " + std::to_string(b),
                         withByteChanged(thin, b),
                         "neither a 64-bit Mach-O file nor a universal one"});
        cases.push_back({"the universal magic wrong in byte " + std::to_string(b),
                         withByteChanged(universal, b),
                         "neither a 64-bit Mach-O file nor a universal one"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<macho::SliceView> slices;
        std::string error;
        EXPECT_EQ(macho::readSlices(c.bytes, slices, error), c.error.empty());
        // The whole message is compared, and for a file that was read it must have stayed empty.
        EXPECT_EQ(error, c.error);
        // The loader tells a module file by the same magic numbers.
        const std::string path = writeFile("crafted_slices.p", c.bytes);
        // Just the magic number decides here: a file with a header cut short or a slice outside is
        // still a Mach-O file, to be refused later with a reason. A file of under 4 bytes or with
        // a wrong magic is not one.
        EXPECT_EQ(isMachOFile(path), c.error.find("neither") == std::string::npos &&
                                         c.error.find("too short") == std::string::npos);
        std::filesystem::remove(path);
    }
}

// A load command of type `Record` after the bundle's own, `size` bytes long (its record's size,
// or one byte short of it).
template <typename Record>
Bytes withCommandOfSize(std::uint32_t cmd, std::size_t size) {
    Bytes record = command<Record>(cmd);
    // Takes off the end of the record and then corrects cmdsize, which is the second 4-byte field,
    // to match. The command is thus consistent in itself and wrong just in being too short for its
    // type.
    record.resize(size);
    const auto cmdsize = std::uint32_t(size);
    std::memcpy(record.data() + 4, &cmdsize, sizeof cmdsize);
    return withCommand(std::move(record));
}

// A segment of `size` bytes of memory at `offset` from the header, with `protection`, and no
// file content, after the bundle's own commands: it is segment 3.
Bytes withSegment(std::uint64_t offset, std::uint64_t size, std::uint32_t protection,
                  BundleParts parts = {}) {
    // The file offset and size stay zero, so nothing of the file is claimed and the memory of the
    // segment is all that matters.
    MachO::segment_command_64 segment{};
    segment.cmd = MachO::LC_SEGMENT_64;
    segment.cmdsize = sizeof segment;
    putName(segment.segname, "__EXTRA");
    // Counted from the base of the given parts, so the segment keeps its distance to the others
    // wherever the bundle is linked.
    segment.vmaddr = parts.base + offset;
    segment.vmsize = size;
    segment.maxprot = segment.initprot = protection;
    Bytes bytes;
    putRecord(bytes, segment);
    parts.moreCommands.push_back(bytes);
    return bundle(parts);
}

// Changes segment `index` (0 __TEXT, 1 __DATA, 2 __LINKEDIT) of `bytes`.
template <typename Change>
Bytes withSegmentChanged(const Bytes &bytes, std::size_t index, Change change) {
    // The segments are commands 0 to 2, so a segment's number is also the number of its command.
    // This does not hold for a file made by withPageZeroFirst.
    return changed<MachO::segment_command_64>(bytes, commandOffsets(bytes)[index], change);
}

// The part `part` of the dyld information (0 rebases, 1 bindings, 2 weak bindings, 3 lazy
// bindings, 4 exports) copied to the end of the file and named there, `more` bytes longer than
// it is.
Bytes withDyldPartAtTheEnd(std::size_t part, std::uint32_t more) {
    BundleParts parts;
    // All four streams get content, and the exports have some by default, so whichever part is
    // chosen has bytes to copy. Each uses a slot of its own.
    parts.rebases = rebaseAt(0).op(MachO::REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1);
    parts.bindings = bindAt(8).op(MachO::BIND_OPCODE_DO_BIND);
    parts.weakBindings = bindAt(16).op(MachO::BIND_OPCODE_DO_BIND);
    parts.lazyBindings = bindAt(24).op(MachO::BIND_OPCODE_DO_BIND).op(MachO::BIND_OPCODE_DONE);
    Bytes bytes = bundle(parts);
    const std::size_t at = commandOffsets(bytes)[3];
    MachO::dyld_info_command info;
    std::memcpy(&info, bytes.data() + at, sizeof info);
    // Pairs of pointers into the local record, in the order of the numbers given for part. Writing
    // through them changes info, which reaches the file only when it is copied back at the end.
    std::uint32_t *fields[][2] = {{&info.rebase_off, &info.rebase_size},
                                  {&info.bind_off, &info.bind_size},
                                  {&info.weak_bind_off, &info.weak_bind_size},
                                  {&info.lazy_bind_off, &info.lazy_bind_size},
                                  {&info.export_off, &info.export_size}};
    std::uint32_t &offset = *fields[part][0], &size = *fields[part][1];
    // A copy of its own, made before the offset is changed: inserting a vector's own range into
    // itself would read from memory that the insertion may have moved.
    const Bytes content(bytes.begin() + offset, bytes.begin() + offset + size);
    offset = std::uint32_t(bytes.size());
    // With more set to 0 the part ends exactly with the file; with 1 it claims one byte that is
    // not there.
    size += more;
    bytes.insert(bytes.end(), content.begin(), content.end());
    std::memcpy(bytes.data() + at, &info, sizeof info);
    return bytes;
}

// An export trie without exports whose nodes 0 to 3 each lead twice to the next: it holds 26
// bytes, padded to `size`, and a walk from the root visits its nodes 31 times.
Bytes trieOfNodesReachedTwice(std::size_t size) {
    Bytes trie;
    // Each round writes a node of 6 bytes: no information, two edges, and twice an empty name with
    // the offset of the next node. The nodes lie at 0, 6, 12 and 18, and the last leads to the
    // node of 2 bytes at 24, which has no edges.
    for (std::uint8_t next = 6; next <= 24; next += 6) {
        trie.insert(trie.end(), {0, 2, 0, next, 0, next});
    }
    trie.insert(trie.end(), {0, 0});
    // The visits are 1 + 2 + 4 + 8 + 16 = 31, while the trie has no cycle at all. The size decides
    // the outcome: 31 visits are accepted in 31 bytes and refused as a loop in 30.
    trie.resize(size);
    return trie;
}

// A ULEB of `length` bytes, each but the last saying that another follows.
Opcodes &ulebOfBytes(Opcodes &opcodes, std::size_t length) {
    // The leading bytes carry no bits of the value. With ten bytes the final 1 lands on bit 63,
    // the last one of a 64-bit number; an eleventh byte would lie beyond it. The given opcodes are
    // changed in place.
    for (std::size_t i = 1; i < length; ++i) opcodes.bytes.push_back(0x80);
    opcodes.bytes.push_back(0x01);
    return opcodes;
}

std::string rebaseError(const char *opcode, int at) {
    // The byte position counts from the start of the rebase stream and is that of the opcode, even
    // when the fault lies in the number after it.
    return std::string(
               "rebase information is damaged or of a kind this reader does not know "
               "(opcode ") +
           opcode + " at byte " + std::to_string(at) + ")";
}

std::string bindingError(const char *opcode, int at) {
    return std::string(
               "binding information is damaged or of a kind this reader does not know "
               "(opcode ") +
           opcode + " at byte " + std::to_string(at) + ")";
}

// Tests the reader alone, without mapping anything. Some slices that pass here would be refused by
// the loader, such as those with a rebase in __LINKEDIT: the reader checks that a segment exists,
// not that it is writable.
TEST(MachOFile, ReadsASliceUpToEachLimitAndNamesWhatLiesPast) {
    using namespace MachO;
    struct Case {
        std::string name;
        Bytes bytes;
        std::string error;  // empty when the slice is read
    };
    const Bytes plain = bundle({});
    const std::size_t lastCommand = commandOffsets(plain).back();
    MachO::load_command last;
    std::memcpy(&last, plain.data() + lastCommand, sizeof last);
    // Where the last command ends in the file, found from the size it states itself.
    const std::size_t commandsEnd = lastCommand + last.cmdsize;
    const std::size_t dylib = commandOffsets(plain)[4];
    // Sizes 7 and 8 lie on both sides of the smallest possible command: 7 is damage in itself,
    // while 8 is a command, but too short for the dyld information.
    const auto dyldInfoOfSize = [&](std::uint32_t size) {
        return changed<load_command>(plain, commandOffsets(plain)[3],
                                     [&](auto &command) { command.cmdsize = size; });
    };
    const auto dylibNameAt = [&](std::uint32_t offset) {
        // Moves the start of the name within the command. At the command's last byte there is
        // still the padding's zero, which reads as an empty name; one byte further there is
        // nothing left to read.
        return changed<dylib_command>(plain, dylib,
                                      [&](auto &command) { command.dylib.name = offset; });
    };
    MachO::load_command dylibCommand;
    std::memcpy(&dylibCommand, plain.data() + dylib, sizeof dylibCommand);
    const std::uint32_t dylibSize = dylibCommand.cmdsize;
    const auto linkedit = [&](auto change) { return withSegmentChanged(plain, 2, change); };
    const auto end = plain.size();
    const std::uint64_t top = ~std::uint64_t{0};
    // 6 bytes of opcodes, which allow 384 rebases.
    const auto rebasesTimes = [](std::uint64_t times) {
        // The start takes 3 bytes, the opcode 1 and the count 2, six in all. The limit is 64
        // fixups per byte of the stream, so 6 * 64 = 384 pass and 385 do not.
        return withRebasesOnly(rebaseAt(0).op(REBASE_OPCODE_DO_REBASE_ULEB_TIMES).uleb(times));
    };
    // 17 bytes of opcodes, which allow 1088 bindings.
    const auto bindingsTimes = [](std::uint64_t times) {
        // The start takes 13 bytes, the opcode 1, the count 2 and the skip 1, so the limit is 17 *
        // 64 = 1088. That many pointers reach beyond the page of __DATA, which the reader accepts:
        // whether a fixup lies in the segment is left to the loader.
        return withBindingsOnly(
            bindAt(0).op(BIND_OPCODE_DO_BIND_ULEB_TIMES_SKIPPING_ULEB).uleb(times).uleb(0));
    };
    // The four streams are separate variables because ulebOfBytes appends to the one it is given;
    // a shared one would hold the numbers of both cases.
    Opcodes tenByteAddition = rebaseAt(0).op(REBASE_OPCODE_ADD_ADDR_ULEB);
    Opcodes elevenByteAddition = tenByteAddition;
    Opcodes tenByteAddend = bindAt(0).op(BIND_OPCODE_SET_ADDEND_SLEB);
    Opcodes elevenByteAddend = tenByteAddend;
    BundleParts linkedAbove;
    linkedAbove.base = 0x40000;
    const Bytes above = bundle(linkedAbove);
    // The cases come in the order of the format: header, commands, segments, rebases, bindings,
    // exports. Mostly one stands at a limit and another one step past it. The first problem found
    // is the one reported, so a file that ends right after its commands gets through them and
    // fails at the content of __TEXT.
    std::vector<Case> cases = {
        {"a header one byte short", firstBytes(plain, 31), "not a 64-bit Mach-O image"},
        {"the bundle", plain, ""},
        {"the file ending one byte inside the last command", firstBytes(plain, commandsEnd - 1),
         "load command 4 runs past the end of the file"},
        // Read to their end, the commands name segments past it.
        {"the file ending with the last command", firstBytes(plain, commandsEnd),
         "segment __TEXT lies outside the file"},
        {"a command of 7 bytes", dyldInfoOfSize(7),
         "load command 3 is damaged: its size is below that of a command's own header"},
        {"a command of 8 bytes", dyldInfoOfSize(8), "load command 3 is cut short"},
        {"the commands' total one byte short",
         changed<mach_header_64>(plain, 0, [](auto &header) { header.sizeofcmds -= 1; }),
         "load command 4 runs past the load commands' total size (sizeofcmds)"},
        {"a segment naming a section more than it holds",
         withSegmentChanged(plain, 1, [](auto &segment) { segment.nsects = 2; }),
         "load command 1 is cut short"},
        {"a library name starting at its command's end", dylibNameAt(dylibSize),
         "load command 4 is cut short"},
        {"a library name starting at its command's last byte", dylibNameAt(dylibSize - 1), ""},
        {"a segment command one byte short",
         withCommandOfSize<segment_command_64>(LC_SEGMENT_64, sizeof(segment_command_64) - 1),
         "load command 5 is cut short"},
        {"a segment command of no memory",
         withCommandOfSize<segment_command_64>(LC_SEGMENT_64, sizeof(segment_command_64)), ""},
        {"a build version one byte short",
         withCommandOfSize<build_version_command>(LC_BUILD_VERSION,
                                                  sizeof(build_version_command) - 1),
         "load command 5 is cut short"},
        {"a build version",
         withCommandOfSize<build_version_command>(LC_BUILD_VERSION, sizeof(build_version_command)),
         ""},
        {"a minimum macOS one byte short",
         withCommandOfSize<version_min_command>(LC_VERSION_MIN_MACOSX,
                                                sizeof(version_min_command) - 1),
         "load command 5 is cut short"},
        {"a minimum macOS",
         withCommandOfSize<version_min_command>(LC_VERSION_MIN_MACOSX, sizeof(version_min_command)),
         ""},
        {"a code signature command one byte short",
         withCommandOfSize<linkedit_data_command>(LC_CODE_SIGNATURE,
                                                  sizeof(linkedit_data_command) - 1),
         "load command 5 is cut short"},
        {"a code signature command",
         withCommandOfSize<linkedit_data_command>(LC_CODE_SIGNATURE, sizeof(linkedit_data_command)),
         ""},
        {"__LINKEDIT's content one byte past the file",
         linkedit([](auto &segment) { segment.filesize += 1; }),
         "segment __LINKEDIT lies outside the file"},
        {"__LINKEDIT's content starting one byte past the file", linkedit([&](auto &segment) {
             // Even a segment without content must not start beyond the end of the file. The size
             // is set to 0 so that the start alone is at fault.
             segment.fileoff = end + 1;
             segment.filesize = 0;
         }),
         "segment __LINKEDIT lies outside the file"},
        {"__LINKEDIT's content starting at the file's end", linkedit([&](auto &segment) {
             // The end of the file is the last valid start, and with no bytes to read nothing lies
             // outside.
             segment.fileoff = end;
             segment.filesize = 0;
         }),
         ""},
        {"__DATA's memory one byte smaller than its content",
         withSegmentChanged(plain, 1, [](auto &segment) { segment.vmsize = PAGE - 1; }),
         "segment __DATA holds more of the file (4096 bytes) than its memory size (4095)"},
        {"__LINKEDIT ending at the top of the address space",
         linkedit([&](auto &segment) { segment.vmaddr = top - PAGE + 1; }),
         "segment __LINKEDIT wraps around the address space"},
        {"__LINKEDIT ending at the last byte of the address space",
         linkedit([&](auto &segment) { segment.vmaddr = top - PAGE; }), ""},
        {"__DATA reaching one byte into __LINKEDIT",
         withSegmentChanged(plain, 1, [](auto &segment) { segment.vmsize = PAGE + 1; }),
         "segment __LINKEDIT overlaps segment __DATA"},
        {"__LINKEDIT ending one byte inside __TEXT", linkeditEndingInsideText(),
         "segment __LINKEDIT overlaps segment __TEXT"},
        {"__LINKEDIT ending where __TEXT starts",
         withSegmentChanged(above, 2, [](auto &segment) { segment.vmaddr = 0x40000 - PAGE; }), ""},
        {"a segment of no memory inside __TEXT", withSegment(0x100, 0, VM_PROT_READ), ""},
        {"a segment of one byte inside __TEXT", withSegment(0x100, 1, VM_PROT_READ),
         "segment __EXTRA overlaps segment __TEXT"},
        // Rebases.
        {"a rebase in segment 3 of 3",
         withRebasesOnly(rebaseAt(0, 3).op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         rebaseError("0x23", 1)},
        {"a rebase in segment 2 of 3",
         withRebasesOnly(rebaseAt(0, 2).op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)), ""},
        {"a rebase before its segment is set",
         withRebasesOnly(Opcodes().op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         rebaseError("0x51", 0)},
        {"a rebase of another type",
         withRebasesOnly(Opcodes().op(REBASE_OPCODE_SET_TYPE_IMM, REBASE_TYPE_TEXT_ABSOLUTE32)),
         rebaseError("0x12", 0)},
        {"a rebase opcode of no kind", withRebasesOnly(rebaseAt(0).op(0x90)),
         rebaseError("0x90", 3)},
        {"rebases one past the count the opcodes allow", rebasesTimes(385), rebaseError("0x60", 3)},
        {"rebases as many as the opcodes allow", rebasesTimes(384), ""},
        {"a rebase number of ten bytes", withRebasesOnly(ulebOfBytes(tenByteAddition, 10)), ""},
        {"a rebase number of eleven bytes", withRebasesOnly(ulebOfBytes(elevenByteAddition, 11)),
         rebaseError("0x30", 3)},
        {"a rebase number cut short",
         withRebasesOnly(rebaseAt(0).op(REBASE_OPCODE_ADD_ADDR_ULEB).op(0x80)),
         rebaseError("0x30", 3)},
        // Bindings.
        {"a binding in segment 3 of 3",
         withBindingsOnly(bindAt(0, "_malloc", 1, 3).op(BIND_OPCODE_DO_BIND)),
         bindingError("0x73", 11)},
        {"a binding in segment 2 of 3",
         withBindingsOnly(bindAt(0, "_malloc", 1, 2).op(BIND_OPCODE_DO_BIND)), ""},
        {"a binding of no symbol",
         withBindingsOnly(Opcodes()
                              .op(BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB, 1)
                              .uleb(0)
                              .op(BIND_OPCODE_DO_BIND)),
         bindingError("0x90", 2)},
        {"a binding before its segment is set",
         withBindingsOnly(Opcodes()
                              .op(BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM)
                              .text("_malloc")
                              .op(BIND_OPCODE_DO_BIND)),
         bindingError("0x90", 9)},
        {"a binding of another type",
         withBindingsOnly(Opcodes().op(BIND_OPCODE_SET_TYPE_IMM, BIND_TYPE_TEXT_ABSOLUTE32)),
         bindingError("0x52", 0)},
        {"a threaded binding", withBindingsOnly(bindAt(0).op(0xd0 /* BIND_OPCODE_THREADED */)),
         bindingError("0xd0", 13)},
        {"bindings one past the count the opcodes allow", bindingsTimes(1089),
         bindingError("0xc0", 13)},
        {"bindings as many as the opcodes allow", bindingsTimes(1088), ""},
        {"an addend of ten bytes", withBindingsOnly(ulebOfBytes(tenByteAddend, 10)), ""},
        {"an addend of eleven bytes", withBindingsOnly(ulebOfBytes(elevenByteAddend, 11)),
         bindingError("0x60", 13)},
        {"a symbol name cut short",
         withBindingsOnly(Opcodes().op(BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM).op('_')),
         bindingError("0x40", 0)},
        // Exports.
        {"a re-export", exportOfKind(EXPORT_SYMBOL_FLAGS_REEXPORT),
         "export _v is a re-export, which this reader does not know"},
        {"an export found through a resolver", exportOfKind(EXPORT_SYMBOL_FLAGS_STUB_AND_RESOLVER),
         "export _v is of a kind this reader does not know (flags 16)"},
        {"an edge to the trie's last node", exportTrieOf({0, 1, '_', 'a', 0, 6, 0, 0}), ""},
        {"an edge to the trie's last byte", exportTrieOf({0, 1, '_', 'a', 0, 7, 0, 0}),
         "the export trie is cut short"},
        {"an edge to the trie's end", exportTrieOf({0, 1, '_', 'a', 0, 8, 0, 0}),
         "the export trie points outside itself"},
        {"a symbol's information ending the trie", exportTrieOf({2, 0, 0x10, 0}), ""},
        {"a symbol's information one byte past the trie", exportTrieOf({3, 0, 0x10, 0}),
         "the export trie is cut short"},
        {"as many node visits as the trie has bytes", exportTrieOf(trieOfNodesReachedTwice(31)),
         ""},
        {"a node visit more than the trie has bytes", exportTrieOf(trieOfNodesReachedTwice(30)),
         "the export trie loops"},
    };
    // In the order of the part numbers that withDyldPartAtTheEnd takes; the two must be changed
    // together.
    const char *parts[] = {"rebases", "bindings", "weak bindings", "lazy bindings", "exports"};
    for (std::size_t part = 0; part < 5; ++part) {
        cases.push_back(
            {std::string(parts[part]) + " ending the file", withDyldPartAtTheEnd(part, 0), ""});
        cases.push_back({std::string(parts[part]) + " one byte past the file",
                         withDyldPartAtTheEnd(part, 1),
                         "the dyld information lies outside the file"});
    }
    for (std::size_t b = 0; b < 4; ++b) {
        // The message differs from the one for files with several slices, because a single slice
        // has to be a 64-bit image itself.
        cases.push_back({"the magic wrong in byte " + std::to_string(b), withByteChanged(plain, b),
                         "not a 64-bit Mach-O image"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new slice and an empty error for each case, so that nothing of an earlier result can
        // make a case pass.
        macho::Slice slice;
        std::string error;
        EXPECT_EQ(macho::readSlice(c.bytes, slice, error), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
}

// The section and the file content at an address, up to the end of the section and of the
// segment's content, and not past them: __TEXT's content ends where __DATA's begins.
TEST(MachOFile, FindsTheSectionAndContentAtAnAddressUpToTheirEnds) {
    macho::Slice slice;
    std::string error;
    // Must live as long as the slice, whose contents are views into these bytes; the offsets
    // computed below depend on that too.
    const Bytes bytes = bundle({});
    ASSERT_TRUE(macho::readSlice(bytes, slice, error)) << error;
    const std::uint64_t sectionEnd = DATA + SLOTS * 8;
    ASSERT_NE(slice.sectionAt(DATA), nullptr);
    EXPECT_EQ(slice.sectionAt(DATA)->name, "__data");
    // The section's last byte gives the very same record as its first, while the next address,
    // though still in the segment, belongs to no section.
    EXPECT_EQ(slice.sectionAt(sectionEnd - 1), slice.sectionAt(DATA));
    EXPECT_EQ(slice.sectionAt(sectionEnd), nullptr);
    EXPECT_EQ(slice.sectionAt(DATA - 1), nullptr);

    // Turns the view that was found into its offset in the file, or -1 for an empty one. Since
    // addresses and file offsets agree in this bundle, the expected offset is the address itself.
    const auto content = [&](std::uint64_t address, std::size_t size) {
        const macho::Bytes found = slice.contentAt(address, size);
        return found.empty() ? std::ptrdiff_t(-1) : found.data() - bytes.data();
    };
    EXPECT_EQ(content(DATA, 8), std::ptrdiff_t(DATA)) << "the start of __DATA";
    EXPECT_EQ(content(DATA - 8, 8), std::ptrdiff_t(DATA - 8)) << "the end of __TEXT";
    // The bytes from DATA - 7 to DATA + 1 do lie side by side in the file, yet the range is
    // refused because it belongs to two segments, which need not be neighbours in memory.
    EXPECT_EQ(content(DATA - 7, 8), -1) << "across __TEXT's end";
    EXPECT_EQ(content(LINKEDIT - 8, 8), std::ptrdiff_t(LINKEDIT - 8)) << "the end of __DATA";
    EXPECT_EQ(content(LINKEDIT - 7, 8), -1) << "across __DATA's end";
    EXPECT_EQ(content(IMAGE_END, 1), -1) << "past every segment";
}

#if defined(__aarch64__)
// The name that the loader's message uses for this processor when a universal file has no slice
// for it.
constexpr const char *HOST_CPU_NAME = "arm64";
#else
constexpr const char *HOST_CPU_NAME = "x86_64";
#endif

// What only the loader refuses, at its limits: each case is refused with its own message, or
// loads.
// The bundle linked at `base` with a __PAGEZERO below it as its first load command, as an
// executable has one: a segment at file offset 0 that holds none of the file, so that it is not
// the segment of the Mach-O header, from which the exports count.
Bytes withPageZeroFirst(std::uint64_t base) {
    MachO::segment_command_64 zero{};
    zero.cmd = MachO::LC_SEGMENT_64;
    zero.cmdsize = sizeof zero;
    putName(zero.segname, "__PAGEZERO");
    // From address 0 up to the base, so it ends exactly where __TEXT starts and does not overlap
    // it. It stays without any protection.
    zero.vmsize = base;
    BundleParts parts;
    parts.base = base;
    parts.moreCommands.emplace_back();
    putRecord(parts.moreCommands.back(), zero);
    Bytes bytes = bundle(parts);
    const auto commands = bytes.begin() + sizeof(MachO::mach_header_64);
    const auto last = bytes.begin() + std::ptrdiff_t(commandOffsets(bytes).back());
    // Moves the last command in front of the others and shifts those back by its size. The number
    // of commands and their total stay the same, so the header needs no change, and the segments'
    // contents do not move. The segment numbers do: __DATA is now segment 2, and fixup opcodes
    // made for this file would have to say so.
    std::rotate(commands, last, last + sizeof zero);
    return bytes;
}

TEST(MachOModule, LoadsUpToEachLimitAndNamesWhatLiesPast) {
    using namespace MachO;
    struct Case {
        std::string name;
        Bytes bytes;
        std::string error;  // empty when the bundle loads
    };
    BundleParts object;
    object.fileType = MH_OBJECT;
    BundleParts library;
    library.fileType = MH_DYLIB;
    // An initialiser section without content has nothing to run and must not stop a module from
    // loading; a single byte of it must.
    BundleParts emptyInitialisers;
    emptyInitialisers.dataSectionType = S_MOD_INIT_FUNC_POINTERS;
    emptyInitialisers.dataSectionSize = 0;
    BundleParts oneByteOfInitialisers = emptyInitialisers;
    oneByteOfInitialisers.dataSectionSize = 1;
    MachO::dylib_command other{};
    other.cmd = LC_LOAD_DYLIB;
    // The name has 23 characters, so 32 bytes hold it with its zero and padding, and the total of
    // 56 is a multiple of 8. As a second library command it shows that the loader looks past
    // libSystem, the first one.
    other.cmdsize = sizeof other + 32;
    other.dylib.name = sizeof other;
    Bytes otherLibrary;
    putRecord(otherLibrary, other);
    const std::string otherName = "/usr/lib/libother.dylib";
    otherLibrary.insert(otherLibrary.end(), otherName.begin(), otherName.end());
    otherLibrary.resize(other.cmdsize);
    const auto linkedAt = [](std::uint64_t base) {
        BundleParts parts;
        parts.base = base;
        return bundle(parts);
    };
    Bytes nothingToMap = bundle({});
    for (std::size_t s = 0; s < 3; ++s) {
        // Takes the protection from all three segments. None is left that the program could read,
        // and the loader must say so instead of mapping an empty range.
        nothingToMap =
            withSegmentChanged(nothingToMap, s, [](auto &segment) { segment.initprot = 0; });
    }
    BundleParts exportAtTheFirstByte;
    // Offset 0 is the header itself, the lowest address an export may have. It is the neighbour of
    // the export one byte before the image, which is refused above.
    exportAtTheFirstByte.base = 0x40000;
    exportAtTheFirstByte.exports = exportTrie({{"_values", DATA}, {"_first", 0}});
    const auto writable = VM_PROT_READ | VM_PROT_WRITE;
    const auto rebaseInSegment3 = [] {
        // Segment 3 is the one that withSegment appends. With 7 bytes of memory the 8-byte pointer
        // does not fit and with 8 it just does, although the mapped page is larger in both cases.
        return withRebases(rebaseAt(0, 3).op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1));
    };
    Bytes garbageSlice = universalOfBundles({HOST_CPU});
    // The slice starts at PAGE, so its 32-byte header is overwritten while the table in front
    // stays valid. The file passes as a universal one and fails when its slice is read.
    std::fill(garbageSlice.begin() + PAGE, garbageSlice.begin() + PAGE + 32, 0x5a);
    const std::vector<Case> cases = {
        {"no slice for this processor", universalOfBundles({OTHER_CPU}),
         std::string("holds no ") + HOST_CPU_NAME + " slice"},
        {"a slice that is no Mach-O image", garbageSlice, "not a 64-bit Mach-O image"},
        {"an object file", bundle(object),
         "is neither a bundle nor a dynamic library (file type 1)"},
        {"a dynamic library", bundle(library), ""},
        {"an empty initialiser section", bundle(emptyInitialisers), ""},
        {"an initialiser section of one byte", bundle(oneByteOfInitialisers),
         "has initialisers or finalisers (__data), which a module must not need"},
        {"libSystem, then another library", withCommand(otherLibrary),
         "links /usr/lib/libother.dylib, which no host lends a module"},
        {"no segment to map", nothingToMap, "has no segments to map"},
        {"a segment starting one byte into a page", linkedAt(0x40001),
         "has a segment that starts inside a page"},
        {"a segment starting at a page", linkedAt(0x40000), ""},
        {"a __PAGEZERO before __TEXT", withPageZeroFirst(0x40000), ""},
        {"a segment too large to map", withSegment(IMAGE_END, std::uint64_t{1} << 62, VM_PROT_READ),
         "cannot be mapped"},
        {"a rebase 7 bytes before the end of __DATA",
         withRebasesOnly(rebaseAt(PAGE - 7).op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         "slides a pointer outside its writable segments"},
        {"a binding 7 bytes before the end of __DATA",
         withBindingsOnly(bindAt(PAGE - 7).op(BIND_OPCODE_DO_BIND)),
         "binds _malloc outside its writable segments"},
        {"a rebase in a writable segment of 7 bytes",
         withSegment(IMAGE_END, 7, writable, rebaseInSegment3()),
         "slides a pointer outside its writable segments"},
        {"a rebase in a writable segment of 8 bytes",
         withSegment(IMAGE_END, 8, writable, rebaseInSegment3()), ""},
        {"a rebase in __LINKEDIT, which is not writable",
         withRebasesOnly(rebaseAt(0, 2).op(REBASE_OPCODE_DO_REBASE_IMM_TIMES, 1)),
         "slides a pointer outside its writable segments"},
        {"an export at the image's first byte", bundle(exportAtTheFirstByte), ""},
        // Each segment is protected by the page: one that starts inside a page cannot be.
        {"__LINKEDIT starting 8 bytes into a page",
         withSegmentChanged(bundle({}), 2, [](auto &segment) { segment.vmaddr = LINKEDIT + 8; }),
         "cannot protect segment __LINKEDIT"},
        {"__LINKEDIT starting a page later",
         withSegmentChanged(bundle({}), 2, [](auto &segment) { segment.vmaddr = LINKEDIT + PAGE; }),
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("crafted_limits.p", c.bytes);
        MachOModule module;
        EXPECT_EQ(module.load(path), c.error.empty());
        // The loader puts the path before the reader's or its own message. After a successful load
        // the error must be empty.
        EXPECT_EQ(module.error(), c.error.empty() ? "" : path + ": " + c.error);
        std::filesystem::remove(path);
    }

    MachOModule module;
    // Creating the file and removing it again gives a path in a directory that exists, while the
    // file itself is certain to be absent.
    const std::string missing = writeFile("crafted_missing.p", {});
    std::filesystem::remove(missing);
    EXPECT_FALSE(module.load(missing));
    EXPECT_EQ(module.error(), missing + ": cannot be opened");
}

}  // namespace
}  // namespace standin
