// What a Mach-O file holds, read as dyld reads it: the slices of a universal file, and for one
// 64-bit slice its segments and sections, the libraries it links, its minimum macOS, the
// pointers dyld slides (rebase) and binds to imported symbols, its exports, and where its code
// signature lies. Used by the stand-in host's Mach-O loader and by the file's structure test.
//
// The reader takes the format's constants and records from LLVM's llvm/BinaryFormat/MachO.h. It
// checks every offset and count against the bytes it has, so a damaged file is an error that
// says what is wrong, never a read outside the file: a load command past the file or past the
// commands' total size, a segment outside the file or holding more of it than its memory size,
// two segments that share memory.
// It understands the fixups that ld64.lld writes (the dyld information opcodes); a slice with
// chained fixups or their exports trie command is reported as such.
#ifndef TOLVANEX_STANDIN_MACHO_FILE_H
#define TOLVANEX_STANDIN_MACHO_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace standin::macho {

using Bytes = std::span<const std::uint8_t>;

// One architecture of a universal file (or the whole of a thin file).
struct SliceView {
    std::uint32_t cpuType = 0;
    std::uint32_t cpuSubtype = 0;
    Bytes bytes;
};

// The slices of a universal (fat) file, or the one slice of a thin 64-bit file. False, with
// `error` set, when the bytes are neither or a slice lies outside the file.
bool readSlices(Bytes file, std::vector<SliceView> &slices, std::string &error);

struct Segment {
    std::string name;
    std::uint64_t address = 0, size = 0, fileOffset = 0, fileSize = 0;
    std::uint32_t initProtection = 0;  // VM_PROT_READ 1, WRITE 2, EXECUTE 4
};

struct Section {
    std::string segment, name;
    std::uint64_t address = 0, size = 0;
    std::uint32_t fileOffset = 0, flags = 0;
};

// A pointer that dyld sets to an imported symbol's address plus `addend`.
struct Binding {
    enum class Kind { Normal, Lazy, Weak };
    Kind kind = Kind::Normal;
    std::uint64_t address = 0;  // in the slice's own addresses
    std::string symbol;         // as the symbol table names it: "_malloc" for C's malloc
    int library = 0;            // ordinal: 1 for the first library the slice links
    std::uint8_t type = 0;      // BIND_TYPE_POINTER for every pointer this reader accepts
    std::int64_t addend = 0;
};

struct Export {
    std::string symbol;
    std::uint64_t address = 0;  // the slice's address of the definition
    std::uint64_t flags = 0;    // 0, or EXPORT_SYMBOL_FLAGS_WEAK_DEFINITION: others are refused
};

struct Slice {
    std::uint32_t cpuType = 0, cpuSubtype = 0, fileType = 0, flags = 0;
    Bytes bytes;
    std::vector<Segment> segments;
    std::vector<Section> sections;
    std::vector<std::string> libraries;  // in load order; ordinal n is libraries[n - 1]
    std::uint32_t platform = 0;          // LC_BUILD_VERSION or LC_VERSION_MIN_MACOSX, else 0
    std::uint32_t minimumOs = 0;         // xxxx.yy.zz in nibbles: 11.0 is 0x000B0000
    bool chainedFixups = false;
    bool exportsTrieCommand = false;     // LC_DYLD_EXPORTS_TRIE, which goes with chained fixups
    bool initialisationRoutine = false;  // LC_ROUTINES_64: code that dyld runs at load
    std::vector<std::uint64_t> rebases;  // pointers that dyld slides by the load address
    std::vector<Binding> bindings;
    std::vector<Export> exports;
    // The LC_CODE_SIGNATURE data: its offset and size in the slice.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> codeSignature;

    // The section that holds `address`, or null.
    const Section *sectionAt(std::uint64_t address) const;
    // The export named `symbol`, or null.
    const Export *findExport(const std::string &symbol) const;
    // `size` bytes of file content at the slice address `address`, or an empty span when they
    // do not all lie in one segment's file content.
    Bytes contentAt(std::uint64_t address, std::size_t size) const;
};

// Reads one 64-bit slice: header, load commands, fixups and exports. False, with `error` set,
// when the slice is damaged or not a 64-bit Mach-O image.
bool readSlice(Bytes bytes, Slice &slice, std::string &error);

}  // namespace standin::macho

#endif
