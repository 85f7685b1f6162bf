/*
 * Parses 64-bit Mach-O files held in memory into plain records of segments, sections, libraries,
 * pointer fixups and exports. readSlices finds the image or images in a file; the bytes of one of
 * them then go to readSlice, which walks the load commands, checks the segments and finally
 * decodes the dyld opcode streams and the export trie. That decoding turns segment indexes into
 * addresses, so it runs only once the segments have been collected and checked. Failures come back
 * as false with a text in `error`, and the output may then be partly filled. The lookups on Slice
 * search what readSlice stored.
 */
#include "standin/macho_file.h"

#include <llvm/BinaryFormat/MachO.h>

#include <cstring>
#include <type_traits>

namespace standin::macho {

namespace MachO = llvm::MachO;

namespace {

// A record of the file, copied out when all of it lies inside `bytes` at `offset`.
template <typename Record>
bool readRecord(Bytes bytes, std::uint64_t offset, Record &record) {
    // memcpy into a record is only defined for trivially copyable types.
    static_assert(std::is_trivially_copyable_v<Record>);
    // Testing the offset first keeps the subtraction from wrapping. With 40 bytes, offset 36 and
    // an 8-byte record, 4 bytes remain and the read is refused. `record` is left untouched then,
    // which readSlices relies on.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(Record)) return false;
    // Copied rather than cast, because a record may start at an offset that does not suit its
    // alignment.
    std::memcpy(&record, bytes.data() + offset, sizeof(Record));
    return true;
}

// A name field of fixed width, which is NUL-terminated unless it fills the field.
template <std::size_t N>
std::string fixedName(const char (&field)[N]) {
    // strnlen stops at N, so a name that fills the field is not read on into the next field.
    return std::string(field, strnlen(field, N));
}

// Reads the dyld information's variable-length numbers and names, with bounds.
class OpcodeReader {
public:
    // Failure is sticky: once a read or a seek passes the end, failed() stays true whatever
    // follows. Callers can therefore read several operands and test once afterwards.
    explicit OpcodeReader(Bytes bytes) : bytes_(bytes) {}
    bool atEnd() const { return position_ >= bytes_.size(); }
    std::size_t position() const { return position_; }
    bool failed() const { return failed_; }
    // Seeking exactly to the end is allowed; it is the next byte() that fails.
    void seek(std::size_t position) {
        if (position > bytes_.size()) failed_ = true;
        position_ = position;
    }
    std::uint8_t byte() {
        if (atEnd()) {
            failed_ = true;
            return 0;
        }
        return bytes_[position_++];
    }
    // Little-endian groups of seven bits, where the high bit says that another byte follows: 0x88
    // 0x02 gives 8 + (2 << 7) = 264.
    std::uint64_t uleb() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t next = byte();
            // Ten bytes reach shift 63; an eleventh would shift by 70, which is undefined for a
            // 64-bit value, so the number is refused.
            if (failed_ || shift > 63) {
                failed_ = true;
                return 0;
            }
            value |= std::uint64_t(next & 0x7f) << shift;
            if (!(next & 0x80)) return value;
        }
    }
    // As uleb, but bit 0x40 of the last byte is the sign.
    std::int64_t sleb() {
        std::int64_t value = 0;
        unsigned shift = 0;
        std::uint8_t next = 0;
        do {
            next = byte();
            if (failed_ || shift > 63) {
                failed_ = true;
                return 0;
            }
            value |= std::int64_t(next & 0x7f) << shift;
            shift += 7;
        } while (next & 0x80);
        // Fills the bits above those read when the number is negative: the single byte 0x78 gives
        // 120, and setting all bits from 7 upwards makes it -8. After ten bytes shift is 70 and no
        // bits are left to fill.
        if (shift < 64 && (next & 0x40)) value |= -(std::int64_t{1} << shift);
        return value;
    }
    // A name that runs into the end without its NUL comes back as far as it was read, with
    // failed() set, so the text alone does not show the damage.
    std::string text() {
        std::string value;
        for (;;) {
            const std::uint8_t next = byte();
            if (failed_ || next == 0) return value;
            value.push_back(char(next));
        }
    }

private:
    Bytes bytes_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

std::string hexByte(std::uint8_t value) {
    const char digits[] = "0123456789abcdef";
    // High nibble first: 0x5a picks digits 5 and 10, giving "0x5a".
    return std::string("0x") + digits[value >> 4] + digits[value & 15];
}

// The part of the slice that a dyld_info_command names, or an empty span when it lies outside.
Bytes linkeditPart(Bytes bytes, std::uint32_t offset, std::uint32_t size) {
    // An empty result can also be a part of size 0, so the caller compares the result's size with
    // the size it asked for.
    if (offset > bytes.size() || bytes.size() - offset < size) return {};
    return bytes.subspan(offset, size);
}

// The address `offset` bytes into segment `index`, when that segment exists.
bool segmentAddress(const Slice &slice, std::uint64_t index, std::uint64_t offset,
                    std::uint64_t &address) {
    // `address` keeps its old value when the index is refused. The index counts segments in load
    // command order, the order in which readSlice stores them.
    if (index >= slice.segments.size()) return false;
    address = slice.segments[index].address + offset;
    return true;
}

// What dyld checks of every segment before it maps any: its file content lies in the file and
// fits in its memory, and its memory does not wrap around the address space.
bool checkSegment(const Segment &segment, Bytes bytes, std::string &error) {
    if (segment.fileOffset > bytes.size() || bytes.size() - segment.fileOffset < segment.fileSize) {
        error = "segment " + segment.name + " lies outside the file";
        return false;
    }
    // The surplus would have no memory to be mapped to. The opposite case is normal: memory beyond
    // the file content is zero-filled.
    if (segment.fileSize > segment.size) {
        error = "segment " + segment.name + " holds more of the file (" +
                std::to_string(segment.fileSize) + " bytes) than its memory size (" +
                std::to_string(segment.size) + ")";
        return false;
    }
    // The unsigned sum wraps on overflow: 0xfffffffffffff000 + 0x2000 gives 0x1000, which is below
    // the start.
    if (segment.address + segment.size < segment.address) {
        error = "segment " + segment.name + " wraps around the address space";
        return false;
    }
    return true;
}

// dyld maps each segment at its own addresses, so two that share memory would overwrite each
// other's content: it refuses them, and so does this reader. Segments of no memory take none.
bool checkNoOverlap(const std::vector<Segment> &segments, std::string &error) {
    // Compares each pair once. The end addresses computed here cannot wrap, because readSlice runs
    // checkSegment on every segment first.
    for (std::size_t a = 0; a < segments.size(); ++a) {
        for (std::size_t b = a + 1; b < segments.size(); ++b) {
            const Segment &first = segments[a], &second = segments[b];
            if (first.size == 0 || second.size == 0) continue;
            // Ranges are half-open, so neighbours may touch: 0x0 to 0x1000 and 0x1000 to 0x2000 do
            // not overlap.
            if (first.address < second.address + second.size &&
                second.address < first.address + first.size) {
                error = "segment " + second.name + " overlaps segment " + first.name;
                return false;
            }
        }
    }
    return true;
}

// Runs the rebase opcodes as a small machine whose state is one current address, and appends each
// address that holds a pointer to slide. Entries already appended stay in the slice when a later
// opcode fails.
bool readRebases(Bytes opcodes, Slice &slice, std::string &error) {
    OpcodeReader in(opcodes);
    std::uint64_t address = 0;
    bool haveSegment = false;
    // Lists `times` addresses and leaves the current one past the last. Three times with step 8
    // from 0x4000 lists 0x4000, 0x4008 and 0x4010, and ends at 0x4018.
    auto rebase = [&](std::uint64_t times, std::uint64_t stepAfter) {
        // Without a segment the address is meaningless. The cap ties the list's growth to the
        // input: a stream of 10 bytes may ask for at most 640 rebases per opcode.
        if (!haveSegment || times > opcodes.size() * 64) return false;  // no runaway counts
        for (std::uint64_t i = 0; i < times; ++i) {
            slice.rebases.push_back(address);
            address += stepAfter;
        }
        return true;
    };
    while (!in.atEnd()) {
        const std::size_t at = in.position();  // of the opcode, which its operands follow
        const std::uint8_t op = in.byte();
        const std::uint8_t immediate = op & MachO::REBASE_IMMEDIATE_MASK;
        bool ok = true;
        switch (op & MachO::REBASE_OPCODE_MASK) {
            // Ends the stream even when bytes remain, since the linker may pad it.
            case MachO::REBASE_OPCODE_DONE:
                return true;
            case MachO::REBASE_OPCODE_SET_TYPE_IMM:
                ok = immediate == MachO::REBASE_TYPE_POINTER;
                break;
            case MachO::REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB: {
                const std::uint64_t offset = in.uleb();
                // One assignment serves both: a bad index fails this opcode and also leaves no
                // segment set.
                ok = haveSegment = segmentAddress(slice, immediate, offset, address);
                break;
            }
            case MachO::REBASE_OPCODE_ADD_ADDR_ULEB:
                // The sum wraps modulo 2^64, so a very large operand moves the address backwards.
                address += in.uleb();
                break;
            case MachO::REBASE_OPCODE_ADD_ADDR_IMM_SCALED:
                address += std::uint64_t{immediate} * 8;
                break;
            case MachO::REBASE_OPCODE_DO_REBASE_IMM_TIMES:
                ok = rebase(immediate, 8);
                break;
            case MachO::REBASE_OPCODE_DO_REBASE_ULEB_TIMES:
                ok = rebase(in.uleb(), 8);
                break;
            case MachO::REBASE_OPCODE_DO_REBASE_ADD_ADDR_ULEB:
                // The operand counts from the end of the pointer just rebased, hence the 8:
                // operand 0x10 at 0x4000 moves on to 0x4018.
                ok = rebase(1, in.uleb() + 8);
                break;
            case MachO::REBASE_OPCODE_DO_REBASE_ULEB_TIMES_SKIPPING_ULEB: {
                // Read in a statement of its own because C++ does not fix the order in which
                // arguments are evaluated, and the count precedes the skip in the stream.
                const std::uint64_t times = in.uleb();
                ok = rebase(times, in.uleb() + 8);
                break;
            }
            default:
                ok = false;
        }
        // Operands are checked here once for every opcode; a failed read gave 0 in the meantime.
        if (!ok || in.failed()) {
            error =
                "rebase information is damaged or of a kind this reader does not know "
                "(opcode " +
                hexByte(op) + " at byte " + std::to_string(at) + ")";
            return false;
        }
    }
    return true;
}

// Same kind of machine as readRebases, with the symbol, library, type and addend as further state.
// They persist from one bind to the next, so the stream only spells out what changes.
bool readBindings(Bytes opcodes, Binding::Kind kind, Slice &slice, std::string &error) {
    OpcodeReader in(opcodes);
    Binding current;
    current.kind = kind;
    current.type = MachO::BIND_TYPE_POINTER;
    bool haveSegment = false;
    std::uint64_t address = 0;
    auto bind = [&](std::uint64_t times, std::uint64_t stepAfter) {
        // A bind needs both a place and a name; a stream that binds before setting either is
        // refused. The cap on the count is that of readRebases.
        if (!haveSegment || current.symbol.empty() || times > opcodes.size() * 64) return false;
        for (std::uint64_t i = 0; i < times; ++i) {
            current.address = address;
            // Stores a copy, so later opcodes can change `current` without touching the bindings
            // already listed.
            slice.bindings.push_back(current);
            address += stepAfter;
        }
        return true;
    };
    while (!in.atEnd()) {
        const std::size_t at = in.position();  // of the opcode, which its operands follow
        const std::uint8_t op = in.byte();
        const std::uint8_t immediate = op & MachO::BIND_IMMEDIATE_MASK;
        bool ok = true;
        switch (op & MachO::BIND_OPCODE_MASK) {
            case MachO::BIND_OPCODE_DONE:
                // Lazy binding information is a list of entries, each ended by DONE.
                if (kind != Binding::Kind::Lazy) return true;
                // The state is not reset between lazy entries. Zero bytes that pad the end read as
                // further DONE opcodes and change nothing.
                break;
            case MachO::BIND_OPCODE_SET_DYLIB_ORDINAL_IMM:
                current.library = immediate;
                break;
            case MachO::BIND_OPCODE_SET_DYLIB_ORDINAL_ULEB:
                current.library = int(in.uleb());
                break;
            // Or-ing in 0xf0 sign-extends the four-bit immediate: opcode byte 0x3e becomes 0xfe,
            // which is -2 as a signed byte.
            case MachO::BIND_OPCODE_SET_DYLIB_SPECIAL_IMM:
                // 0 this image, -1 the main program, -2 flat lookup: none of them is a library.
                current.library = immediate ? int(std::int8_t(op | 0xf0)) : 0;
                break;
            // The flags in the immediate are not kept; only the name that follows is.
            case MachO::BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM:
                current.symbol = in.text();
                break;
            case MachO::BIND_OPCODE_SET_TYPE_IMM:
                current.type = immediate;
                ok = immediate == MachO::BIND_TYPE_POINTER;
                break;
            case MachO::BIND_OPCODE_SET_ADDEND_SLEB:
                current.addend = in.sleb();
                break;
            case MachO::BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB: {
                const std::uint64_t offset = in.uleb();
                ok = haveSegment = segmentAddress(slice, immediate, offset, address);
                break;
            }
            case MachO::BIND_OPCODE_ADD_ADDR_ULEB:
                address += in.uleb();
                break;
            case MachO::BIND_OPCODE_DO_BIND:
                ok = bind(1, 8);
                break;
            case MachO::BIND_OPCODE_DO_BIND_ADD_ADDR_ULEB:
                ok = bind(1, in.uleb() + 8);
                break;
            case MachO::BIND_OPCODE_DO_BIND_ADD_ADDR_IMM_SCALED:
                // The immediate counts pointers to skip after the bound one: 2 steps by 2 * 8 + 8
                // = 24 bytes.
                ok = bind(1, std::uint64_t{immediate} * 8 + 8);
                break;
            case MachO::BIND_OPCODE_DO_BIND_ULEB_TIMES_SKIPPING_ULEB: {
                // Count before skip, each in its own statement for the same reason as in
                // readRebases.
                const std::uint64_t times = in.uleb();
                ok = bind(times, in.uleb() + 8);
                break;
            }
            default:
                ok = false;  // threaded binds among them
        }
        if (!ok || in.failed()) {
            error =
                "binding information is damaged or of a kind this reader does not know "
                "(opcode " +
                hexByte(op) + " at byte " + std::to_string(at) + ")";
            return false;
        }
    }
    return true;
}

// Walks the export trie: each node may end a symbol (its flags and address) and has edges,
// each labelled with the next part of the name, to its children. The trie gives each address
// as an offset from the Mach-O header, which lies at `headerAddress`.
bool readExports(Bytes trie, std::uint64_t headerAddress, Slice &slice, std::string &error) {
    // A node still to visit and the name spelled by the edges that lead to it. An explicit stack
    // keeps a deep trie from using up the call stack.
    struct Pending {
        std::uint64_t node;
        std::string prefix;
    };
    std::vector<Pending> pending{{0, {}}};
    std::size_t visited = 0;
    while (!pending.empty()) {
        Pending at = std::move(pending.back());
        pending.pop_back();
        // A trie has at most one node per byte; more visits mean a loop.
        if (++visited > trie.size()) {
            error = "the export trie loops";
            return false;
        }
        OpcodeReader in(trie);
        // Each node gets a fresh reader on the whole trie, because nodes refer to each other by
        // offset from its start.
        in.seek(at.node);
        const std::uint64_t terminalSize = in.uleb();
        // The children start after the terminal data, whose size counts from here. Seeking there
        // later skips whatever part of that data was not read.
        const std::size_t children = in.position() + terminalSize;
        if (terminalSize > 0) {
            Export entry;
            entry.symbol = at.prefix;
            entry.flags = in.uleb();
            if (entry.flags & MachO::EXPORT_SYMBOL_FLAGS_REEXPORT) {
                error = "export " + at.prefix + " is a re-export, which this reader does not know";
                return false;
            }
            // Thread-local and absolute symbols, and those found through a resolver that dyld
            // runs, are not addresses in the image.
            if (entry.flags & ~std::uint64_t{MachO::EXPORT_SYMBOL_FLAGS_WEAK_DEFINITION}) {
                error = "export " + at.prefix + " is of a kind this reader does not know (flags " +
                        std::to_string(entry.flags) + ")";
                return false;
            }
            entry.address = headerAddress + in.uleb();
            slice.exports.push_back(std::move(entry));
        }
        in.seek(children);
        const std::uint8_t childCount = in.byte();
        for (unsigned i = 0; i < childCount && !in.failed(); ++i) {
            std::string label = in.text();
            const std::uint64_t child = in.uleb();
            // Offset 0 is the root, which is nobody's child, so an edge to it can only be a loop.
            if (child == 0 || child >= trie.size()) {
                error = "the export trie points outside itself";
                return false;
            }
            // With "_" on the edge to this node and "foo" on the edge below it, the child's name
            // is "_foo".
            pending.push_back({child, at.prefix + label});
        }
        if (in.failed()) {
            error = "the export trie is cut short";
            return false;
        }
    }
    return true;
}

// The address of the Mach-O header: the start of the segment that maps the file's first bytes
// (__TEXT), 0 in a bundle linked at its default address.
std::uint64_t headerAddress(const Slice &slice) {
    for (const Segment &segment : slice.segments) {
        // The size test passes over segments such as __PAGEZERO, which also give file offset 0 but
        // map nothing from the file.
        if (segment.fileOffset == 0 && segment.fileSize > 0) return segment.address;
    }
    return 0;
}

}  // namespace

// Lists the images without parsing them. The views share the caller's bytes, which must outlive
// them. A universal file with no architectures gives true and an empty list.
bool readSlices(Bytes file, std::vector<SliceView> &slices, std::string &error) {
    slices.clear();
    std::uint32_t magic = 0;
    if (!readRecord(file, 0, magic)) {
        error = "too short for a Mach-O file";
        return false;
    }
    if (magic == MachO::MH_MAGIC_64) {
        MachO::mach_header_64 header{};
        if (!readRecord(file, 0, header)) {
            error = "the Mach-O header is cut short";
            return false;
        }
        // A plain Mach-O file counts as one slice that spans the whole file.
        slices.push_back({header.cputype, header.cpusubtype, file});
        return true;
    }
    // A universal file's header and architecture table are big-endian.
    MachO::fat_header fat{};
    // The result needs no test: a file of 4 to 7 bytes leaves `fat` zeroed, and the magic check
    // below refuses it.
    readRecord(file, 0, fat);
    if (llvm::sys::IsLittleEndianHost) MachO::swapStruct(fat);
    if (fat.magic != MachO::FAT_MAGIC) {
        error = "neither a 64-bit Mach-O file nor a universal one";
        return false;
    }
    for (std::uint32_t i = 0; i < fat.nfat_arch; ++i) {
        MachO::fat_arch arch{};
        // Entries of 20 bytes follow the 8-byte header, so entry 1 is at 28. A wildly large count
        // ends at the first entry past the end of the file.
        if (!readRecord(file, sizeof fat + std::uint64_t{i} * sizeof arch, arch)) {
            error = "the universal file's architecture table is cut short";
            return false;
        }
        if (llvm::sys::IsLittleEndianHost) MachO::swapStruct(arch);
        if (arch.offset > file.size() || file.size() - arch.offset < arch.size) {
            error = "slice " + std::to_string(i) + " lies outside the file";
            return false;
        }
        slices.push_back({arch.cputype, arch.cpusubtype, file.subspan(arch.offset, arch.size)});
    }
    return true;
}

const Section *Slice::sectionAt(std::uint64_t address) const {
    for (const Section &section : sections) {
        // Subtracting instead of adding the size avoids overflow; the end address itself belongs
        // to no section. The pointer returned refers into `sections` and is valid only while that
        // vector is unchanged.
        if (address >= section.address && address - section.address < section.size) return &section;
    }
    return nullptr;
}

const Export *Slice::findExport(const std::string &symbol) const {
    for (const Export &entry : exports) {
        if (entry.symbol == symbol) return &entry;
    }
    return nullptr;
}

// Gives the file bytes behind a memory range that lies in one segment. Zero-filled memory past a
// segment's file content has no bytes to show and yields an empty span, as does an unmapped
// address.
Bytes Slice::contentAt(std::uint64_t address, std::size_t size) const {
    for (const Segment &segment : segments) {
        // An address at the end of one segment's content may start the next one's.
        if (address < segment.address || address - segment.address >= segment.fileSize) continue;
        const std::uint64_t offset = address - segment.address;
        // A range is not continued into the next segment. With 0x200 bytes of content at 0x1000,
        // 16 bytes at 0x11f0 just fit and 17 give an empty span.
        if (segment.fileSize - offset < size) return {};
        const std::uint64_t fileOffset = segment.fileOffset + offset;
        if (fileOffset > bytes.size() || bytes.size() - fileOffset < size) return {};
        return bytes.subspan(fileOffset, size);
    }
    return {};
}

bool readSlice(Bytes bytes, Slice &slice, std::string &error) {
    // Starts from nothing, so a Slice that is used again keeps no entries of an earlier image.
    slice = Slice{};
    slice.bytes = bytes;
    MachO::mach_header_64 header{};
    // A universal file is refused here; its slices must be split by readSlices first.
    if (!readRecord(bytes, 0, header) || header.magic != MachO::MH_MAGIC_64) {
        error = "not a 64-bit Mach-O image";
        return false;
    }
    slice.cpuType = header.cputype;
    slice.cpuSubtype = header.cpusubtype;
    slice.fileType = header.filetype;
    slice.flags = header.flags;

    // Held back until the loop ends, because its opcodes name segments by index and a segment
    // command may still follow.
    std::optional<MachO::dyld_info_command> dyldInfo;
    std::uint64_t offset = sizeof header;
    const std::uint64_t commandsEnd = sizeof header + std::uint64_t{header.sizeofcmds};
    for (std::uint32_t i = 0; i < header.ncmds; ++i) {
        MachO::load_command command{};
        const std::string which = "load command " + std::to_string(i);
        if (!readRecord(bytes, offset, command) || bytes.size() - offset < command.cmdsize) {
            error = which + " runs past the end of the file";
            return false;
        }
        // A size of 0 would leave `offset` where it is, and the same command would be read again
        // for every remaining count.
        if (command.cmdsize < sizeof command) {
            error = which + " is damaged: its size is below that of a command's own header";
            return false;
        }
        // dyld reads the commands from the header's total only; one that reaches past it
        // would be read from whatever follows.
        if (offset + command.cmdsize > commandsEnd) {
            error = which + " runs past the load commands' total size (sizeofcmds)";
            return false;
        }
        // Records are read from this view, so a command that is too short for its type is reported
        // instead of borrowing bytes from the next one.
        const Bytes body = bytes.subspan(offset, command.cmdsize);
        bool complete = true;
        switch (command.cmd) {
            case MachO::LC_SEGMENT_64: {
                MachO::segment_command_64 segment{};
                complete = readRecord(body, 0, segment);
                if (!complete) break;
                slice.segments.push_back({fixedName(segment.segname), segment.vmaddr,
                                          segment.vmsize, segment.fileoff, segment.filesize,
                                          std::uint32_t(segment.initprot)});
                for (std::uint32_t s = 0; s < segment.nsects && complete; ++s) {
                    MachO::section_64 section{};
                    // Section headers follow the segment command directly: at 72 and 80 bytes
                    // each, section 1 is at 152. A count that does not fit in the command stops
                    // the loop and fails it.
                    complete = readRecord(body, sizeof segment + std::uint64_t{s} * sizeof section,
                                          section);
                    if (complete) {
                        slice.sections.push_back({fixedName(section.segname),
                                                  fixedName(section.sectname), section.addr,
                                                  section.size, section.offset, section.flags});
                    }
                }
                break;
            }
            // All these kinds share one list in command order, because a binding's positive
            // library ordinal counts through it from 1: ordinal 1 is libraries[0].
            case MachO::LC_LOAD_DYLIB:
            case MachO::LC_LOAD_WEAK_DYLIB:
            case MachO::LC_REEXPORT_DYLIB:
            case MachO::LC_LAZY_LOAD_DYLIB:
            case MachO::LC_LOAD_UPWARD_DYLIB: {
                MachO::dylib_command dylib{};
                // The name is given as an offset from the start of the command, so it must fall
                // inside the body; the strnlen below then stops at the body's end if no NUL comes
                // first.
                complete = readRecord(body, 0, dylib) && dylib.dylib.name < body.size();
                if (complete) {
                    const char *name =
                        reinterpret_cast<const char *>(body.data()) + dylib.dylib.name;
                    slice.libraries.emplace_back(name,
                                                 strnlen(name, body.size() - dylib.dylib.name));
                }
                break;
            }
            case MachO::LC_BUILD_VERSION: {
                MachO::build_version_command version{};
                complete = readRecord(body, 0, version);
                slice.platform = version.platform;
                // Kept in packed form, with the major version in the upper 16 bits and 8 bits each
                // for minor and patch: 0x000a0d00 is 10.13.0.
                slice.minimumOs = version.minos;
                break;
            }
            case MachO::LC_VERSION_MIN_MACOSX: {
                // What the linker writes instead of a build version for macOS before 10.14.
                MachO::version_min_command version{};
                complete = readRecord(body, 0, version);
                slice.platform = MachO::PLATFORM_MACOS;
                slice.minimumOs = version.version;
                break;
            }
            case MachO::LC_DYLD_INFO:
            case MachO::LC_DYLD_INFO_ONLY: {
                MachO::dyld_info_command info{};
                complete = readRecord(body, 0, info);
                dyldInfo = info;
                break;
            }
            // Only the presence of this command, and of the exports trie command below, is noted.
            // The rebases, bindings and exports in the slice come from the dyld information alone.
            case MachO::LC_DYLD_CHAINED_FIXUPS:
                slice.chainedFixups = true;
                break;
            case MachO::LC_DYLD_EXPORTS_TRIE:
                slice.exportsTrieCommand = true;
                break;
            case MachO::LC_ROUTINES_64:
                slice.initialisationRoutine = true;
                break;
            case MachO::LC_CODE_SIGNATURE: {
                MachO::linkedit_data_command signature{};
                complete = readRecord(body, 0, signature);
                // Offset and size are stored as the command gives them; the signature itself is
                // not read here.
                slice.codeSignature = std::pair{signature.dataoff, signature.datasize};
                break;
            }
            // Other commands are stepped over by their size.
            default:
                break;
        }
        if (!complete) {
            error = "load command " + std::to_string(i) + " is cut short";
            return false;
        }
        offset += command.cmdsize;
    }

    // Must precede both the overlap check, which adds addresses and sizes, and the decoding below.
    for (const Segment &segment : slice.segments) {
        if (!checkSegment(segment, bytes, error)) return false;
    }
    if (!checkNoOverlap(slice.segments, error)) return false;

    if (dyldInfo) {
        const MachO::dyld_info_command &info = *dyldInfo;
        const Bytes rebase = linkeditPart(bytes, info.rebase_off, info.rebase_size);
        const Bytes bind = linkeditPart(bytes, info.bind_off, info.bind_size);
        const Bytes weak = linkeditPart(bytes, info.weak_bind_off, info.weak_bind_size);
        const Bytes lazy = linkeditPart(bytes, info.lazy_bind_off, info.lazy_bind_size);
        const Bytes trie = linkeditPart(bytes, info.export_off, info.export_size);
        // linkeditPart answers an out-of-range part with an empty span, which shows here as a size
        // mismatch. A part that is absent has size 0 and passes.
        if (rebase.size() != info.rebase_size || bind.size() != info.bind_size ||
            weak.size() != info.weak_bind_size || lazy.size() != info.lazy_bind_size ||
            trie.size() != info.export_size) {
            error = "the dyld information lies outside the file";
            return false;
        }
        // Stops at the first failure, so `error` describes that one. Bindings end up in the order
        // normal, weak, lazy. An empty trie means no exports and is skipped, since readExports
        // would count its visit to the root as a loop.
        if (!readRebases(rebase, slice, error) ||
            !readBindings(bind, Binding::Kind::Normal, slice, error) ||
            !readBindings(weak, Binding::Kind::Weak, slice, error) ||
            !readBindings(lazy, Binding::Kind::Lazy, slice, error) ||
            (!trie.empty() && !readExports(trie, headerAddress(slice), slice, error))) {
            return false;
        }
    }
    return true;
}

}  // namespace standin::macho
