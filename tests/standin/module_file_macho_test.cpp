// The Mach-O loader refuses damaged files, and bundles that dyld would run otherwise than it
// can, with a message that says why; it applies each kind of rebase and binding as dyld does,
// on small bundles made byte by byte. The formatter that stands in for vsnprintf in an arm64
// module reads Apple's va_list: 8-byte slots on the stack.
#include "standin/module_file_macho.h"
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

// The header of a universal file and its slice records are big-endian whatever the processor, so
// the bytes go out from the top down: 28 becomes 00 00 00 1c.
void putBigEndian(std::vector<std::uint8_t> &bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(value >> shift));
}

// The Mach-O header inside is in the byte order of its processor, little-endian for both
// processors used here.
void putLittleEndian(std::vector<std::uint8_t> &bytes, std::uint32_t value) {
    for (int shift = 0; shift <= 24; shift += 8) bytes.push_back(std::uint8_t(value >> shift));
}

// Named after this process, so that test programs running at the same time (several builds or
// worktrees) never write over each other's file.
std::string writeFile(const char *name, const std::vector<std::uint8_t> &bytes) {
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / (std::to_string(::getpid()) + "_" + name);
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the caller gets the path and loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

// A universal file of 28 bytes whose one slice, of `size` bytes at `offset`, would reach past
// the end of the file.
std::vector<std::uint8_t> universalWithSliceOutside(std::uint32_t offset, std::uint32_t size) {
    std::vector<std::uint8_t> bytes;
    putBigEndian(bytes, 0xcafebabe);  // universal magic
    putBigEndian(bytes, 1);           // one slice
    // One slice record: processor, its subtype, offset, size and the alignment as a power of two,
    // 12 for 4096 bytes. With the 8 bytes above, these 20 make up the 28 of the file.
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
    // In order: magic, processor, subtype, file type, number of commands, their total size, flags
    // and a reserved field. The file ends after these 32 bytes, so the first of the 5 promised
    // commands is already missing.
    for (std::uint32_t field : {0xfeedfacfu, cpu, 3u, 8u /* bundle */, 5u, 400u, 0u, 0u})
        putLittleEndian(bytes, field);
    return bytes;
}

// These cases go through ModuleFile, the crafted bundles further down through MachOModule
// directly.
TEST(MachOModule, RefusesDamagedFilesSayingWhy) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        const char *errorPart;
    };
    // The second slice starts at 28, exactly where the file ends. A check of the offset alone with
    // "greater than" would let it through, so the size has to be counted as well.
    const Case cases[] = {
        {"slice outside the file", universalWithSliceOutside(4096, 65536), "lies outside the file"},
        {"slice from the end of the file on", universalWithSliceOutside(28, 65536),
         "lies outside the file"},
        {"load commands cut short", thinWithMissingLoadCommands(), "load command 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("module_file_macho_test.p", c.bytes);
        // Recognising the format and loading it are separate: a damaged file still counts as
        // Mach-O, so that the loader can say what is wrong with it.
        EXPECT_TRUE(isMachOFile(path));
        ModuleFile module;
        EXPECT_FALSE(module.load(path));
        EXPECT_NE(module.error().find(c.errorPart), std::string::npos) << module.error();
        // A refused file must not leave the module half loaded.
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

// Offsets in the file and in memory are the same in these bundles, so the constants below serve
// for both.
constexpr std::uint64_t PAGE = 0x1000;
constexpr std::uint64_t DATA = PAGE;           // __DATA's offset from the header
constexpr std::uint64_t LINKEDIT = 2 * PAGE;   // __LINKEDIT's
constexpr std::uint64_t IMAGE_END = 3 * PAGE;  // where the image's memory ends
constexpr std::size_t SLOTS = 8;               // pointers at the start of __DATA

#if defined(__aarch64__)
constexpr std::uint32_t HOST_CPU = MachO::CPU_TYPE_ARM64;
// For the slice of a universal file that the loader has to pass over.
constexpr std::uint32_t OTHER_CPU = MachO::CPU_TYPE_X86_64;
#else
constexpr std::uint32_t HOST_CPU = MachO::CPU_TYPE_X86_64;
constexpr std::uint32_t OTHER_CPU = MachO::CPU_TYPE_ARM64;
#endif

using Bytes = std::vector<std::uint8_t>;

// Appends the record's bytes as they lie in memory. This is right because the hosts share the
// file's little-endian order. The copy goes through memcpy because the end of the vector need not
// be aligned for the record.
template <typename Record>
void putRecord(Bytes &bytes, const Record &record) {
    bytes.resize(bytes.size() + sizeof record);
    std::memcpy(bytes.data() + bytes.size() - sizeof record, &record, sizeof record);
}

// strncpy fills the rest of the field with zeros. A name as long as the field would get no
// terminator, which the format allows.
template <std::size_t N>
void putName(char (&field)[N], const char *name) {
    std::strncpy(field, name, N);
}

// Dyld information opcodes with their operands.
struct Opcodes {
    // The stream so far. The methods append to it and return the object, so a test can write a
    // whole stream as one chain.
    Bytes bytes;
    // The opcode is in the upper four bits and the immediate in the lower four, so an immediate
    // must be at most 15; a larger one would change the opcode. Rebasing three pointers, 0x50 with
    // 3, gives the byte 0x53.
    Opcodes &op(std::uint8_t opcode, std::uint8_t immediate = 0) {
        bytes.push_back(std::uint8_t(opcode | immediate));
        return *this;
    }
    // Unsigned LEB128: seven bits a byte, the lowest first, with the top bit set while more
    // follow. 4096 becomes 0x80 0x20. The loop tests at its end so that 0 still gives one byte.
    Opcodes &uleb(std::uint64_t value) {
        do {
            const std::uint8_t low = value & 0x7f;
            value >>= 7;
            bytes.push_back(std::uint8_t(low | (value ? 0x80 : 0)));
        } while (value);
        return *this;
    }
    // Signed LEB128 ends when the remaining bits merely repeat bit 0x40 of the last byte, from
    // which the reader extends the sign. So -16 is the single byte 0x70, but 100 has that bit set
    // and needs a second byte, 0xe4 0x00, or it would read as -28.
    Opcodes &sleb(std::int64_t value) {
        for (bool more = true; more;) {
            const std::uint8_t low = value & 0x7f;
            value >>= 7;
            more = !((value == 0 && !(low & 0x40)) || (value == -1 && (low & 0x40)));
            bytes.push_back(std::uint8_t(low | (more ? 0x80 : 0)));
        }
        return *this;
    }
    // Copies the terminator too, because the reader finds the end of the name by it.
    Opcodes &text(const char *name) {
        bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
        return *this;
    }
};

// Rebase opcodes that start at `offset` into __DATA (or segment `segment`).
Opcodes rebaseAt(std::uint64_t offset, std::uint8_t segment = 1) {
    // Segments are numbered in the order of their load commands: 0 is __TEXT, 1 __DATA, 2
    // __LINKEDIT. The stream stops without a DONE opcode, so its end is given by the size in the
    // dyld information.
    return Opcodes()
        .op(MachO::REBASE_OPCODE_SET_TYPE_IMM, MachO::REBASE_TYPE_POINTER)
        .op(MachO::REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB, segment)
        .uleb(offset);
}

// Bind opcodes that start at `offset` into __DATA (or segment `segment`) with `symbol` of
// library `ordinal`.
Opcodes bindAt(std::uint64_t offset, const char *symbol = "_malloc", std::uint8_t ordinal = 1,
               std::uint8_t segment = 1) {
    // Libraries are numbered from 1 in the order of their load commands, which makes libSystem 1;
    // 0 means the bundle itself. Everything a binding needs is set here, so a test can append
    // DO_BIND straight away.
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
    // The root's own size comes first because the offsets of its children are counted from the
    // start of the trie. Two bytes are the empty export record and the number of children; each
    // edge adds its name, a terminator and a one-byte offset. With "_values" alone that is 2 + 7 +
    // 2 = 11, where the first child starts.
    std::size_t rootSize = 2;
    for (const auto &symbol : symbols) rootSize += symbol.first.size() + 2;
    std::vector<Bytes> nodes;
    for (const auto &symbol : symbols) {
        Opcodes info;
        // Flags 0, a regular export, then the offset from the header.
        info.uleb(0).uleb(symbol.second);
        Opcodes node;
        // A node begins with the size of its export record. For _values at 4096 the record is 00
        // 80 20, so the node is 03 00 80 20 00.
        node.uleb(info.bytes.size());
        node.bytes.insert(node.bytes.end(), info.bytes.begin(), info.bytes.end());
        node.bytes.push_back(0);  // no children
        nodes.push_back(node.bytes);
    }
    // The root exports nothing itself, hence the size 0.
    Bytes trie{0, std::uint8_t(symbols.size())};
    std::size_t childOffset = rootSize;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        // The offset is a ULEB and takes a second byte from 128 on. The root would then be longer
        // than rootSize says and the other offsets would be wrong.
        EXPECT_LT(childOffset, 128u) << "one-byte child offsets only";
        trie.insert(trie.end(), symbols[i].first.begin(), symbols[i].first.end());
        trie.push_back(0);
        trie.push_back(std::uint8_t(childOffset));
        childOffset += nodes[i].size();
    }
    // The nodes must follow in the order in which their offsets were given out above.
    for (const Bytes &node : nodes) trie.insert(trie.end(), node.begin(), node.end());
    return trie;
}

// The defaults describe a bundle the loader accepts without any fixups; a test sets the fields it
// wants to differ and passes the rest on to bundle().
struct BundleParts {
    std::uint32_t fileType = MachO::MH_BUNDLE;
    // Stored pointers count from this address, so loading has to add the load address minus this,
    // not the load address alone.
    std::uint64_t base = 0;  // the address the bundle is linked at
    std::uint32_t dataSectionType = MachO::S_REGULAR;
    std::uint64_t dataSectionSize = SLOTS * 8;
    // How much of __DATA's page the file holds; the rest of that page of the file is filled
    // with 0xaa, which must not reach the memory.
    std::uint64_t dataFileSize = PAGE;
    std::string library = "/usr/lib/libSystem.B.dylib";
    Opcodes rebases, bindings, weakBindings, lazyBindings;
    // The tests find the start of __DATA through this export. They ask for "values", without the
    // underscore that C names carry in Mach-O.
    Bytes exports = exportTrie({{"_values", DATA}});
    std::vector<Bytes> moreCommands;  // after the usual ones
};

// What __DATA's pointer `slot` holds in the file: an address in the bundle's __TEXT.
std::uint64_t storedPointer(std::uint64_t base, std::size_t slot) {
    // Different for each slot, so that a pointer read from the wrong slot shows. With base 0, slot
    // 0 holds 0x100 and slot 7 holds 0x138.
    return base + 0x100 + 8 * slot;
}

// Builds the file back to front: first the content of __LINKEDIT, since the load commands need its
// offsets and size, then the commands, then the header, which needs their number and total size.
// The bytes are put together in file order at the end.
Bytes bundle(const BundleParts &parts) {
    Bytes linkedit;
    // Appends a part to __LINKEDIT and records where it lies in the file. An empty part gets
    // offset and size 0, meaning there is none. The padding to 8 bytes is left out of the size, so
    // a reader that keeps to the size does not see it.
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
    // Appends a segment command and, right behind it, its section if there is one. The order of
    // the calls below gives the segments their numbers, which the opcodes and commandOffsets()
    // rely on.
    auto segment = [&](const char *name, std::uint64_t offset, std::uint64_t fileSize,
                       std::uint32_t protection, const MachO::section_64 *section) {
        MachO::segment_command_64 command{};
        command.cmd = MachO::LC_SEGMENT_64;
        // The size takes in the section, because a reader steps from one command to the next by
        // it.
        command.cmdsize = sizeof command + (section ? sizeof *section : 0);
        putName(command.segname, name);
        command.vmaddr = parts.base + offset;
        // The memory is a page even if the file holds less; the loader has to fill the difference
        // with zeros.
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
    segment("__TEXT", 0, PAGE, MachO::VM_PROT_READ | MachO::VM_PROT_EXECUTE, nullptr);
    segment("__DATA", DATA, parts.dataFileSize, MachO::VM_PROT_READ | MachO::VM_PROT_WRITE, &data);
    // linkedit must be complete by now, as its size goes into the command.
    segment("__LINKEDIT", LINKEDIT, linkedit.size(), MachO::VM_PROT_READ, nullptr);
    putRecord(commands, info);
    MachO::dylib_command dylib{};
    dylib.cmd = MachO::LC_LOAD_DYLIB;
    // Record, path and terminator, rounded up to a multiple of 8. For libSystem that is 24 + 26 +
    // 1 = 51, rounded to 56.
    dylib.cmdsize = std::uint32_t(sizeof dylib + parts.library.size() + 1 + 7) / 8 * 8;
    // The path is given as an offset from the start of the command, here right after the record.
    dylib.dylib.name = sizeof dylib;
    // Taken before the record is appended, while commands.size() is still the start of this
    // command. The resize below then fills up with zeros, which also end the path.
    const std::size_t dylibEnd = commands.size() + dylib.cmdsize;
    putRecord(commands, dylib);
    commands.insert(commands.end(), parts.library.begin(), parts.library.end());
    commands.resize(dylibEnd);
    for (const Bytes &command : parts.moreCommands)
        commands.insert(commands.end(), command.begin(), command.end());

    MachO::mach_header_64 header{};
    header.magic = MachO::MH_MAGIC_64;
    header.cputype = HOST_CPU;
    header.filetype = parts.fileType;
    // Three segments, the dyld information and the library, then what the test adds.
    header.ncmds = 5 + std::uint32_t(parts.moreCommands.size());
    header.sizeofcmds = std::uint32_t(commands.size());
    header.flags = MachO::MH_DYLDLINK | MachO::MH_TWOLEVEL;
    Bytes bytes;
    putRecord(bytes, header);
    bytes.insert(bytes.end(), commands.begin(), commands.end());
    // Longer commands would be cut off by the resize to DATA below.
    EXPECT_LE(bytes.size(), PAGE) << "the load commands outgrow __TEXT";
    bytes.resize(DATA);
    for (std::size_t slot = 0; slot < SLOTS; ++slot) {
        const std::uint64_t pointer = storedPointer(parts.base, slot);
        bytes.resize(bytes.size() + 8);
        std::memcpy(bytes.data() + bytes.size() - 8, &pointer, 8);
    }
    // With the default of a whole page this fills the file with zeros up to __LINKEDIT and the
    // next line adds nothing. With 64 bytes the pointers already cover it, and the next line
    // writes 0xaa from 0x1040 to 0x2000.
    bytes.resize(std::max(bytes.size(), DATA + parts.dataFileSize));
    bytes.resize(LINKEDIT, 0xaa);
    bytes.insert(bytes.end(), linkedit.begin(), linkedit.end());
    return bytes;
}

// A load command of `cmd` with a record of `Record` and nothing else set.
template <typename Record>
Bytes command(std::uint32_t cmd) {
    Record record{};
    record.cmd = cmd;
    record.cmdsize = sizeof record;
    Bytes bytes;
    putRecord(bytes, record);
    return bytes;
}

// The offset of each load command in `bytes`.
std::vector<std::size_t> commandOffsets(const Bytes &bytes) {
    // Follows the sizes in the commands without checking them, so it must be given a sound bundle,
    // before the damage is done. In a plain one the entries 0 to 2 are the segments, 3 is the dyld
    // information and 4 the library.
    MachO::mach_header_64 header;
    std::memcpy(&header, bytes.data(), sizeof header);
    std::vector<std::size_t> offsets;
    std::size_t offset = sizeof header;
    for (std::uint32_t i = 0; i < header.ncmds; ++i) {
        offsets.push_back(offset);
        MachO::load_command command;
        // Copied out, because a command may lie at an address that does not suit the record's
        // alignment.
        std::memcpy(&command, bytes.data() + offset, sizeof command);
        offset += command.cmdsize;
    }
    return offsets;
}

// Changes the record of type `Record` at `offset` of `bytes`.
template <typename Record, typename Change>
Bytes changed(Bytes bytes, std::size_t offset, Change change) {
    // The bytes come in by value, so the caller's bundle stays as it was. Record may be just the
    // beginning of what is there: load_command reaches the type and size of any command.
    Record record;
    std::memcpy(&record, bytes.data() + offset, sizeof record);
    change(record);
    std::memcpy(bytes.data() + offset, &record, sizeof record);
    return bytes;
}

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
    // What remains is the command's type and size, so the loader can read the size and must notice
    // that the rest is missing. The header still states the full total.
    bytes.resize(last + 8);
    return bytes;
}

// The header's total of the load commands leaves out the last 8 bytes of the last one.
Bytes lastCommandPastTheTotal() {
    // The file itself still holds the whole command, so comparing with the end of the file would
    // not find this.
    return changed<MachO::mach_header_64>(bundle({}), 0,
                                          [](auto &header) { header.sizeofcmds -= 8; });
}

// LC_DYLD_INFO_ONLY's size is one byte short of its record.
Bytes commandShortOfItsRecord() {
    const std::size_t dyldInfo = commandOffsets(bundle({}))[3];
    // 47 bytes instead of 48: enough for the type and size but not for the last field.
    return changed<MachO::load_command>(bundle({}), dyldInfo,
                                        [](auto &command) { command.cmdsize -= 1; });
}

// A command whose size is below that of its own header.
Bytes commandTooSmall() {
    const std::size_t dyldInfo = commandOffsets(bundle({}))[3];
    // Type and size alone take 8 bytes. Stepping on by 4 would read the next command from the
    // middle of this one.
    return changed<MachO::load_command>(bundle({}), dyldInfo,
                                        [](auto &command) { command.cmdsize = 4; });
}

// __DATA keeps its page of the file but asks for half a page of memory.
Bytes segmentFileSizeOverMemorySize() {
    const std::size_t data = commandOffsets(bundle({}))[1];
    return changed<MachO::segment_command_64>(bundle({}), data,
                                              [](auto &segment) { segment.vmsize = PAGE / 2; });
}

// __DATA's memory reaches one byte into __LINKEDIT's.
Bytes dataReachingIntoLinkedit() {
    const std::size_t data = commandOffsets(bundle({}))[1];
    // The shortest possible overlap. A segment that ends exactly where the next begins, as in the
    // plain bundle, must still pass.
    return changed<MachO::segment_command_64>(bundle({}), data,
                                              [](auto &segment) { segment.vmsize = PAGE + 1; });
}

// In a bundle linked above 0, __LINKEDIT moved below __TEXT so that it ends one byte into it.
Bytes linkeditEndingInsideText() {
    BundleParts parts;
    // The base leaves room for addresses below __TEXT. __LINKEDIT then runs from 0x3f001 up to
    // 0x40001 and covers the first byte of __TEXT at 0x40000. It comes later in the commands but
    // lower in memory, so comparing with the end of the previous segment is not enough.
    parts.base = 0x40000;
    const Bytes bytes = bundle(parts);
    return changed<MachO::segment_command_64>(bytes, commandOffsets(bytes)[2], [](auto &segment) {
        segment.vmaddr = 0x40000 - PAGE + 1;
    });
}

// __DATA's memory reaches past the top of the address space.
Bytes segmentWrappingAround() {
    // The start is 0x800 below the highest address. Adding a page gives 0x7ff, an end below the
    // start, so an overlap or range check on that sum would be misled.
    const std::size_t data = commandOffsets(bundle({}))[1];
    return changed<MachO::segment_command_64>(
        bundle({}), data, [](auto &segment) { segment.vmaddr = ~std::uint64_t{0} - PAGE / 2; });
}

// __LINKEDIT's file content reaches a page past the end of the file.
Bytes segmentPastTheFile() {
    // The size becomes 16 + 4096 = 4112, which is also more than the segment's page of memory. The
    // message the test expects therefore depends on the check against the file coming first.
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
    BundleParts parts;
    parts.dataSectionType = type;
    parts.dataSectionSize = 8;
    return bundle(parts);
}

Bytes withCommand(Bytes command) {
    BundleParts parts;
    // It becomes load command 5, so the usual ones keep their places.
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
    const Bytes slice = bundle({});
    // The slice's size rounded up to whole pages: 8208 bytes become 12288, which puts the slices
    // at 4096 and 16384.
    const std::uint64_t stride = (slice.size() + PAGE - 1) / PAGE * PAGE;
    Bytes bytes;
    putBigEndian(bytes, MachO::FAT_MAGIC);
    putBigEndian(bytes, std::uint32_t(processors.size()));
    for (std::size_t i = 0; i < processors.size(); ++i) {
        // The offsets written here must agree with where the loop below puts the slices.
        for (std::uint32_t field : {processors[i], 3u, std::uint32_t(PAGE + i * stride),
                                    std::uint32_t(slice.size()), 12u})
            putBigEndian(bytes, field);
    }
    for (std::size_t i = 0; i < processors.size(); ++i) {
        // Fills the gap before the slice with zeros. Nothing is added after the last one, so its
        // end is the end of the file, the largest range the loader may accept.
        bytes.resize(PAGE + i * stride);
        bytes.insert(bytes.end(), slice.begin(), slice.end());
    }
    return bytes;
}

// An export whose offset from the header wraps around to just before a bundle linked above 0.
Bytes exportBeforeTheImage() {
    BundleParts parts;
    parts.base = 0x40000;
    // 0x40000 plus this offset wraps to 0x3ffff, one byte below the header. A check that compares
    // just the sum with the image's end would take it for an address inside.
    parts.exports = exportTrie({{"_values", DATA}, {"_before", ~std::uint64_t{0}}});
    return bundle(parts);
}

Bytes weakBinding() {
    BundleParts parts;
    // No library is set, because a weak symbol is looked up by name in all images and not in one
    // library.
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

// Takes the bytes as they are, for tries that exportTrie() cannot make.
Bytes exportTrieOf(Bytes trie) {
    BundleParts parts;
    parts.exports = std::move(trie);
    return bundle(parts);
}

// A trie whose node for "_a" has an edge "b" back to itself.
Bytes exportTrieWithACycle() {
    // The root takes 6 bytes, so "_a" leads to offset 6, and the node there names 6 again as its
    // child. A reader that just follows edges would go on with "_ab", "_abb" and so on without
    // end.
    return exportTrieOf({0, 1, '_', 'a', 0, 6, /* 6: */ 0, 1, 'b', 0, 6});
}

// The export _v, at __DATA, with `flags`.
Bytes exportOfKind(std::uint8_t flags) {
    // The record is 3 bytes long: the flags, then 0x80 0x20, the ULEB of 4096, which is DATA. The
    // last 0 says that there are no children.
    return exportTrieOf({0, 1, '_', 'v', 0, 6, /* 6: */ 3, flags, 0x80, 0x20, 0});
}

Bytes withRebasesOnly(Opcodes rebases) { return bundle(withRebases(std::move(rebases))); }

// A load that does not end (a walk around a loop) ends the test program within seconds, naming
// its case, instead of hanging until the test runner gives up.
constexpr unsigned LOAD_SECONDS = 20;
// Volatile because the signal handler reads it: the pointer must really be stored before the load
// starts.
const char *volatile caseLoading = "";

// Runs as a signal handler in the middle of a load, perhaps while the allocator or a stream is in
// use. So it keeps to write() and _Exit(), which may be called there, and does without streams,
// allocation and the clean-up of a normal exit.
void loadTookTooLong(int) {
    const char text[] = "a load did not end in time: ";
    // One byte less than the array, to leave out the terminator.
    ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    written = ::write(STDERR_FILENO, caseLoading, std::strlen(caseLoading));
    written = ::write(STDERR_FILENO, "\n", 1);
    // Uses the results so that the compiler does not warn about them; there is nothing to do if
    // writing fails here.
    static_cast<void>(written);
    std::_Exit(1);
}
Bytes withBindingsOnly(Opcodes bindings) { return bundle(withBindings(std::move(bindings))); }

// In each case the load must fail, the message must hold the given part, and no symbol may be
// found afterwards. The part names the segment, command or symbol at fault where there is one, so
// that a refusal for another reason does not pass for the right one.
TEST(MachOModule, RefusesCraftedBundlesThatDyldWouldNotRunAlikeSayingWhy) {
    struct Case {
        const char *name;
        Bytes bytes;
        const char *errorPart;
    };
    // Many cases sit right at a limit. A pointer at PAGE - 4 has four bytes in __DATA and four in
    // the next segment. Segment 3 is the first number the bundle lacks, and library 2 likewise. A
    // count of 1 << 40 must be refused early, since going through it would take far too long. An
    // edge to offset 0 leads back to the root, the shortest loop a trie can have.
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
    // Installed once for all cases; the alarm is set and cancelled around each load.
    std::signal(SIGALRM, loadTookTooLong);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("crafted_refused.p", c.bytes);
        // A new module for each case, so that neither an error nor a symbol can be left from the
        // one before.
        MachOModule module;
        // Set before the alarm starts, so that the handler has the right name whenever it runs.
        // Cancelling the alarm after the load gives the next case its full time again.
        caseLoading = c.name;
        ::alarm(LOAD_SECONDS);
        EXPECT_FALSE(module.load(path));
        ::alarm(0);
        EXPECT_NE(module.error().find(c.errorPart), std::string::npos) << module.error();
        // The plain bundle exports _values, so finding it here would mean that part of the refused
        // file stayed in use.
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
    // Counterparts of the refused cases, one step inside the limit. A pointer at PAGE - 8 ends
    // exactly with __DATA, and IMAGE_END - 1 is the last byte of __LINKEDIT. The weak flag does
    // not change what kind of export it is, so it passes where thread-local and absolute exports
    // do not.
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

    // The loop above shows that such a file loads; this shows that the export also leads to the
    // right place.
    const std::string path =
        writeFile("crafted_last.p", withExports({{"_values", DATA}, {"_last", IMAGE_END - 1}}));
    MachOModule module;
    ASSERT_TRUE(module.load(path)) << module.error();
    // The distance does not depend on where the bundle was loaded: 0x2fff - 0x1000 = 8191 bytes.
    EXPECT_EQ(static_cast<std::uint8_t *>(module.symbol("last")) -
                  static_cast<std::uint8_t *>(module.symbol("values")),
              std::ptrdiff_t(IMAGE_END - 1 - DATA));
    std::filesystem::remove(path);
}

// The protection of the host's page at `address`, as /proc/self/maps shows it: "r-x" and alike.
std::string protectionAt(const void *address) {
    // Works on Linux, where a line of this file starts like "7f0000000000-7f0000001000 r-xp".
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::string protection;
        // Reading a hexadecimal number stops at the dash, which the character between the two
        // numbers then takes up. The base stays set for the second number.
        fields >> std::hex >> start >> dash >> end >> protection;
        // The end is the first address after the range. The fourth letter, for private or shared,
        // is cut off.
        if (at >= start && at < end) return protection.substr(0, 3);
    }
    return "unmapped";
}

// Each segment in memory: its protection, and past its file content, zero whatever the file
// holds after it.
TEST(MachOModule, MapsEachSegmentWithItsProtectionAndZeroesTheRest) {
    BundleParts parts;
    // The file holds just the eight pointers, so bundle() fills the rest of the page with 0xaa.
    parts.dataFileSize = SLOTS * 8;
    const std::string path = writeFile("crafted_zero.p", bundle(parts));
    MachOModule module;
    ASSERT_TRUE(module.load(path)) << module.error();
    // The module stays usable: Linux keeps a removed file's content for as long as it is mapped,
    // and a copy in memory does not need the file.
    std::filesystem::remove(path);
    const auto *data = static_cast<const std::uint8_t *>(module.symbol("values"));
    ASSERT_NE(data, nullptr);
    std::uint64_t first;
    std::memcpy(&first, data, sizeof first);
    // No rebases are given, so the pointer must still be 0x100 as stored. This also shows that the
    // file's content did reach the memory and that the zeros below are not those of an empty page.
    EXPECT_EQ(first, storedPointer(0, 0));
    // Looks from byte 64 to the end of the page for one that is not zero; finding none gives the
    // end. Any 0xaa here would have come from the file.
    const auto stray =
        std::find_if(data + SLOTS * 8, data + PAGE, [](std::uint8_t b) { return b; });
    EXPECT_EQ(stray, data + PAGE) << "byte " << (stray - data) << " of __DATA is not zero";
    // The segments must keep the distances they were linked at, so __TEXT is a page below the
    // pointers and __LINKEDIT a page above.
    EXPECT_EQ(protectionAt(data - DATA), "r-x") << "__TEXT";
    EXPECT_EQ(protectionAt(data), "rw-") << "__DATA";
    EXPECT_EQ(protectionAt(data + PAGE), "r--") << "__LINKEDIT";
}

// Each slot of __DATA after loading: kept as stored ('.'), slid by the load address ('r'), or
// bound to malloc plus the next of the case's addends ('b').
TEST(MachOModule, AppliesEachKindOfRebaseAndBinding) {
    using namespace MachO;
    struct Case {
        const char *name;
        BundleParts parts;
        // One character for each of the SLOTS pointers, in order.
        const char *slots;
        // One for each 'b', from the lowest slot up, which need not be the order in which the
        // opcodes bind them.
        std::vector<std::int64_t> addends;
    };
    BundleParts lazy;
    for (std::uint64_t offset : {16, 24}) {
        // A lazy entry sets its own place, library and symbol and ends with DONE. The reader must
        // therefore go on after a DONE here, or slot 3 would stay unbound. Offsets 16 and 24 are
        // slots 2 and 3.
        lazy.lazyBindings.op(BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB, 1)
            .uleb(offset)
            .op(BIND_OPCODE_SET_DYLIB_ORDINAL_IMM, 1)
            .op(BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM)
            .text("_malloc")
            .op(BIND_OPCODE_DO_BIND)
            .op(BIND_OPCODE_DONE);
    }
    // Every rebase or binding moves on by 8 bytes, and the amounts in the opcodes come on top.
    // Three rebases skipping 8 from offset 0 touch 0, 16 and 32 and leave the position at 48,
    // which gives "r.r.r.r." with the one that follows. Going backwards, the rebase at 40 leaves
    // 48; adding 40 negated leads to 8, slot 1.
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
    // The bundle runs inside this process, so its _malloc has to be the very function the test
    // sees.
    const auto malloc = reinterpret_cast<std::uintptr_t>(&std::malloc);
    // At base 0 the slide equals the load address, so a loader that added the load address itself
    // would pass. The second base tells the two apart.
    for (std::uint64_t base : {std::uint64_t{0}, std::uint64_t{0x40000}}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", linked at " + std::to_string(base));
            // A copy, as the cases are constant and used for both bases. The opcodes stay valid
            // because they count from the start of a segment.
            BundleParts parts = c.parts;
            parts.base = base;
            const std::string path = writeFile("crafted_fixups.p", bundle(parts));
            MachOModule module;
            ASSERT_TRUE(module.load(path)) << module.error();
            std::filesystem::remove(path);
            const auto *values = static_cast<const std::uint64_t *>(module.symbol("values"));
            ASSERT_NE(values, nullptr);
            // _values is linked at base + DATA, so the difference to where it is now is the
            // distance the whole bundle moved.
            const std::uint64_t slide = reinterpret_cast<std::uintptr_t>(values) - (base + DATA);
            std::size_t addend = 0;
            for (std::size_t slot = 0; slot < SLOTS; ++slot) {
                std::uint64_t expected = storedPointer(base, slot);
                if (c.slots[slot] == 'r') expected += slide;
                // A binding replaces the stored pointer and does not add to it. A negative addend
                // becomes a large unsigned number, and the sum wraps to the right address: adding
                // -16 gives malloc minus 16. at() throws if a case lists fewer addends than it has
                // 'b' slots.
                if (c.slots[slot] == 'b') expected = malloc + std::uint64_t(c.addends.at(addend++));
                // Slots marked '.' are compared as well, so a fixup that goes astray within them
                // is found.
                EXPECT_EQ(values[slot], expected)
                    << "slot " << slot << " ('" << c.slots[slot] << "')";
            }
        }
    }
}

// The arguments of a variadic call on arm64 macOS: each in its own 8-byte slot.
struct AppleArguments {
    std::vector<unsigned char> slots;
    // The type given is stored as it is, without the promotions of a real variadic call, so a test
    // has to pass int for a character and double for a floating-point value.
    template <typename T>
    AppleArguments &add(T value) {
        // Starts at zero, so the upper half of a 4-byte value is 0 and not its sign. For -7 the
        // slot holds 0xfffffff9; a formatter that read all 8 bytes for %d would print 4294967289.
        std::uint64_t slot = 0;
        static_assert(sizeof value <= sizeof slot);
        std::memcpy(&slot, &value, sizeof value);
        slots.resize(slots.size() + 8);
        // The value lies in the low bytes of its slot, as on a little-endian processor.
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
    // The length letters cut the value down: 300 as %hhd is 300 - 256 = 44, 200 becomes -56, and
    // 40000 as %hd is 40000 - 65536 = -25536. A '*' takes its number from the slot before the
    // value, so "%*d" with 4 and 42 gives "  42"; "%%" takes no slot.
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
        // The slots themselves serve as the va_list, which on that platform is a plain pointer to
        // the next argument.
        const int length = formatAppleArm64(text, sizeof text, c.format, c.arguments.slots.data());
        EXPECT_STREQ(text, c.expected);
        // As with snprintf, the terminator is not counted.
        EXPECT_EQ(length, int(std::strlen(c.expected)));
    }
}

TEST(MachOModule, FormattingCutsTheTextAndRefusesPercentN) {
    const AppleArguments arguments = AppleArguments().add("Must be in poly select mode");
    char text[8];
    // The result is the length of the whole text, 27, although the buffer holds 7 characters and
    // the terminator. A caller can tell from it that the text was cut.
    EXPECT_EQ(formatAppleArm64(text, sizeof text, "%s", arguments.slots.data()), 27);
    EXPECT_STREQ(text, "Must be");

    int written = 0;
    // %n would store a count through this pointer. The formatter must return -1 and leave the
    // variable alone.
    const AppleArguments pointer = AppleArguments().add(&written);
    EXPECT_EQ(formatAppleArm64(text, sizeof text, "%n", pointer.slots.data()), -1);
    EXPECT_EQ(written, 0);
}

}  // namespace
}  // namespace standin
