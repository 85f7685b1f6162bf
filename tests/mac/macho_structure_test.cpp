// The macOS module file as macOS and the host meet it, read from its bytes: a universal file of
// an x86_64 and an arm64 slice, each a bundle for its minimum macOS that links only libSystem,
// imports only the C functions the module uses, exports only _mod_descrip (the Mach-O symbol
// __mod_descrip) with the descriptor's values and machine code 0x400, and runs no code on load;
// the arm64 slice carries an ad-hoc signature whose page hashes match its pages.
#include "standin/macho_file.h"

#include <gtest/gtest.h>
#include <llvm/BinaryFormat/MachO.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifndef TOLVANEX_MODULE_PATH
#error "the build tells the structure test where the macOS module file is"
#endif

namespace {

namespace MachO = llvm::MachO;
using standin::macho::Bytes;
using standin::macho::Slice;
using Names = std::set<std::string>;

// The file is read once, on first use, and kept until the program ends, so spans cut from it stay
// valid in every test. A file that can't be opened gives an empty vector here, not an error.
const std::vector<std::uint8_t> &moduleBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(TOLVANEX_MODULE_PATH, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    }();
    return bytes;
}

// What one processor's slice must look like. The tests loop over these records and use the name in
// their failure messages, so both slices go through the same checks.
struct ExpectedSlice {
    const char *name;
    std::uint32_t cpuType, cpuSubtype;
    std::uint32_t minimumOs;  // xxxx.yy.zz in nibbles
    Names imports;
    // macOS on arm64 refuses to run unsigned code, so a missing signature is an error there; on
    // x86_64 it is allowed.
    bool signatureRequired;
};

// What each slice imports from libSystem: the module's C functions, the compiler's zeroing
// call for memset(p, 0, n), the stack guard and the linker's stub binder.
const Names COMMON_IMPORTS = {
    "___stack_chk_fail", "___stack_chk_guard", "_acos",    "_free",      "_malloc",
    "_memcpy",           "_memmove",           "_realloc", "_vsnprintf", "dyld_stub_binder"};

// The set is taken by value, so adding a name leaves COMMON_IMPORTS as it was for the other slice.
Names with(Names names, const char *more) {
    names.insert(more);
    return names;
}

const std::vector<ExpectedSlice> &expectedSlices() {
    // The minimum versions unpack as 0x000A, 0x0D, 0x00 for 10.13.0 and 0x000B, 0x00, 0x00 for
    // 11.0.0. The two import sets differ only in the name of the zeroing call.
    static const std::vector<ExpectedSlice> slices = {
        {"x86_64", MachO::CPU_TYPE_X86_64, MachO::CPU_SUBTYPE_X86_64_ALL, 0x000A0D00,
         with(COMMON_IMPORTS, "___bzero"), false},
        {"arm64", MachO::CPU_TYPE_ARM64, MachO::CPU_SUBTYPE_ARM64_ALL, 0x000B0000,
         with(COMMON_IMPORTS, "_bzero"), true},
    };
    return slices;
}

// The slice of that processor, read whole; fails the test when the file has none.
bool readSliceOf(const ExpectedSlice &expected, Slice &slice) {
    std::vector<standin::macho::SliceView> views;
    std::string error;
    if (!standin::macho::readSlices(moduleBytes(), views, error)) {
        ADD_FAILURE() << TOLVANEX_MODULE_PATH << ": " << error;
        return false;
    }
    for (const standin::macho::SliceView &view : views) {
        // Only the processor type is matched here; the subtype is compared in the test of the
        // universal file.
        if (view.cpuType != expected.cpuType) continue;
        if (!standin::macho::readSlice(view.bytes, slice, error)) {
            ADD_FAILURE() << expected.name << " slice: " << error;
            return false;
        }
        return true;
    }
    ADD_FAILURE() << "no " << expected.name << " slice";
    return false;
}

// Reading past the end gives 0 instead of touching memory outside the span, so a truncated blob
// shows up as a wrong value in the caller's checks.
std::uint32_t bigEndian32(Bytes bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16 |
           std::uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

std::vector<std::uint8_t> sha256(Bytes bytes) {
    std::vector<std::uint8_t> digest(32);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr),
              1);
    EXPECT_EQ(length, 32u);
    return digest;
}

// Checks an embedded signature: its code directory is ad-hoc, of SHA-256 over 4 KB pages, covers
// the slice up to the signature, and holds each page's hash.
void checkSignature(const Slice &slice, const char *name) {
    SCOPED_TRACE(std::string(name) + " signature");
    ASSERT_TRUE(slice.codeSignature);
    const auto [offset, size] = *slice.codeSignature;
    // The sum is taken in 64 bits, because two 32-bit values could wrap round and pass the check
    // while the subspan below ran out of range.
    ASSERT_LE(std::uint64_t{offset} + size, slice.bytes.size());
    const Bytes blob = slice.bytes.subspan(offset, size);
    // The blobs are big-endian: a super blob indexing its parts, one of them the code directory.
    ASSERT_EQ(bigEndian32(blob, 0), std::uint32_t{MachO::CSMAGIC_EMBEDDED_SIGNATURE});
    // The super blob starts with magic, length and count, 12 bytes in all, followed by entries of
    // 8 bytes: a slot type and an offset from the start of the blob. Entry 0 is thus read at 12
    // and 16, entry 1 at 20 and 24.
    const std::uint32_t count = bigEndian32(blob, 8);
    std::size_t directory = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The code directory's slot type is 0, which is also what bigEndian32 gives past the end.
        // An entry read from beyond the blob therefore sets directory back to 0, and the check
        // after the loop fails.
        if (bigEndian32(blob, 12 + 8 * i) == MachO::CSSLOT_CODEDIRECTORY)
            directory = bigEndian32(blob, 16 + 8 * i);
    }
    // Offset 0 is the super blob's own header, so no part can lie there and 0 can stand for "not
    // found".
    ASSERT_NE(directory, 0u) << "no code directory";
    // The offset is clamped to the blob's size so that subspan stays in range; an offset that is
    // too large leaves an empty span, which the next check rejects.
    const Bytes cd = blob.subspan(std::min(directory, blob.size()));
    // This must stop the function, since the single bytes at 36, 37 and 39 are indexed below
    // without a bounds check.
    ASSERT_GE(cd.size(), 44u);
    EXPECT_EQ(bigEndian32(cd, 0), std::uint32_t{MachO::CSMAGIC_CODEDIRECTORY});
    EXPECT_TRUE(bigEndian32(cd, 12) & MachO::CS_ADHOC) << "not ad-hoc signed";
    const std::uint32_t hashOffset = bigEndian32(cd, 16);
    const std::uint32_t identOffset = bigEndian32(cd, 20);
    const std::uint32_t codeSlots = bigEndian32(cd, 28);
    const std::uint32_t codeLimit = bigEndian32(cd, 32);
    const std::uint8_t hashSize = cd[36], hashType = cd[37], pageShift = cd[39];
    EXPECT_EQ(hashType, MachO::CS_HASHTYPE_SHA256);
    ASSERT_EQ(hashSize, 32u);
    ASSERT_EQ(pageShift, 12u) << "pages are not 4 KB";
    EXPECT_EQ(codeLimit, offset) << "the signature does not cover the slice up to itself";
    // One hash per page, with a partly filled last page counted as a whole one: a limit of 10000
    // gives (10000 + 4095) / 4096 = 3 slots.
    ASSERT_EQ(codeSlots, (codeLimit + 4095) / 4096);
    // Makes sure that the whole hash table lies inside the directory before the loop slices it,
    // again in 64 bits so that the product can't wrap.
    ASSERT_LE(std::uint64_t{hashOffset} + std::uint64_t{codeSlots} * 32, cd.size());
    if (identOffset < cd.size()) {
        const char *identifier = reinterpret_cast<const char *>(cd.data()) + identOffset;
        // The length is bounded by what is left of the directory, so an identifier without a
        // closing zero byte isn't read past the end.
        EXPECT_EQ(std::string(identifier, strnlen(identifier, cd.size() - identOffset)),
                  "qrn_Tolvanex.p");
    }
    for (std::uint32_t page = 0; page < codeSlots; ++page) {
        // With a limit of 10000, page 2 starts at 8192 and covers only the remaining 1808 bytes.
        // The last page is hashed at that length, without padding to 4096.
        const std::size_t start = std::size_t{page} * 4096;
        const Bytes content =
            slice.bytes.subspan(start, std::min<std::size_t>(4096, codeLimit - start));
        const Bytes stored = cd.subspan(hashOffset + std::size_t{page} * 32, 32);
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), sha256(content).begin()))
            << "the hash of page " << page << " (bytes " << start << "..) does not match";
    }
}

TEST(MachOStructure, IsUniversalWithAnX86_64AndAnArm64Slice) {
    std::vector<standin::macho::SliceView> views;
    std::string error;
    ASSERT_TRUE(standin::macho::readSlices(moduleBytes(), views, error)) << error;
    std::uint32_t magic = 0;
    std::memcpy(&magic, moduleBytes().data(), sizeof magic);
    // The header of a universal file is big-endian. Copied as it lies into an integer on a
    // little-endian machine, its magic reads byte-swapped, hence FAT_CIGAM and not FAT_MAGIC.
    EXPECT_EQ(magic, std::uint32_t{MachO::FAT_CIGAM}) << "not a universal file";
    // Together with the search below, equal counts rule out an extra slice as well as a missing
    // one.
    ASSERT_EQ(views.size(), expectedSlices().size());
    for (const ExpectedSlice &expected : expectedSlices()) {
        const bool present = std::any_of(views.begin(), views.end(), [&](const auto &view) {
            return view.cpuType == expected.cpuType && view.cpuSubtype == expected.cpuSubtype;
        });
        EXPECT_TRUE(present) << "no " << expected.name << " slice";
    }
}

TEST(MachOStructure, EachSliceIsABundleForItsMacOSLinkingOnlyLibSystem) {
    for (const ExpectedSlice &expected : expectedSlices()) {
        SCOPED_TRACE(expected.name);
        Slice slice;
        // readSliceOf has already recorded the failure, so the loop goes on and still checks the
        // other slice.
        if (!readSliceOf(expected, slice)) continue;
        EXPECT_EQ(slice.fileType, std::uint32_t{MachO::MH_BUNDLE});
        EXPECT_EQ(slice.platform, std::uint32_t{MachO::PLATFORM_MACOS});
        EXPECT_EQ(slice.minimumOs, expected.minimumOs) << std::hex << slice.minimumOs;
        // Comparing the whole list means that a second library fails the test just as a missing
        // libSystem does.
        EXPECT_EQ(slice.libraries, std::vector<std::string>{"/usr/lib/libSystem.B.dylib"});
        EXPECT_FALSE(slice.chainedFixups);
        // Nothing of the module runs when macOS loads it.
        for (const standin::macho::Section &section : slice.sections) {
            // The section's type shares its flags word with attribute bits, which must be masked
            // off before comparing.
            const std::uint32_t type = section.flags & MachO::SECTION_TYPE;
            EXPECT_FALSE(type == MachO::S_MOD_INIT_FUNC_POINTERS ||
                         type == MachO::S_MOD_TERM_FUNC_POINTERS)
                << section.segment << "," << section.name;
        }
    }
}

TEST(MachOStructure, EachSliceImportsOnlyTheModulesCFunctionsFromLibSystem) {
    for (const ExpectedSlice &expected : expectedSlices()) {
        SCOPED_TRACE(expected.name);
        Slice slice;
        if (!readSliceOf(expected, slice)) continue;
        // A set, because one symbol may be bound at several places and should count once.
        Names imports;
        for (const standin::macho::Binding &binding : slice.bindings) {
            imports.insert(binding.symbol);
            // Library ordinals count from 1 in the order of the load commands, so 1 is libSystem,
            // the only library that the linking test accepts.
            EXPECT_EQ(binding.library, 1) << binding.symbol;
            EXPECT_NE(binding.kind, standin::macho::Binding::Kind::Weak) << binding.symbol;
        }
        // Equality works both ways: a new C function used by the module must be added to the
        // expected names, and one no longer used must be taken out.
        EXPECT_EQ(imports, expected.imports);
    }
}

TEST(MachOStructure, EachSliceExportsOnlyTheDescriptorWithMachineCode0x400) {
    for (const ExpectedSlice &expected : expectedSlices()) {
        SCOPED_TRACE(expected.name);
        Slice slice;
        if (!readSliceOf(expected, slice)) continue;
        // Has to end the test on failure, because exports[0] is read next.
        ASSERT_EQ(slice.exports.size(), 1u);
        const standin::macho::Export &descriptor = slice.exports[0];
        EXPECT_EQ(descriptor.symbol, "__mod_descrip");
        EXPECT_EQ(descriptor.flags, std::uint64_t{MachO::EXPORT_SYMBOL_FLAGS_KIND_REGULAR});
        const standin::macho::Section *section = slice.sectionAt(descriptor.address);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->name, "__const") << "the descriptor is not constant data";

        // sysSync, sysVersion, sysMachine, alignment, then startup, shutdown and serverDefs,
        // each a pointer that dyld slides to where the module lies.
        const Bytes record = slice.contentAt(descriptor.address, 40);
        ASSERT_EQ(record.size(), 40u);
        // Four 32-bit words fill bytes 0 to 15 and three 8-byte pointers fill 16 to 39, which
        // makes the 40 bytes. They are copied out because a byte span promises no alignment.
        std::uint32_t words[4];
        std::memcpy(words, record.data(), sizeof words);
        EXPECT_EQ(words[0], 0x04121994u);
        EXPECT_EQ(words[1], 3u);
        EXPECT_EQ(words[2], 0x400u) << "machine code";
        EXPECT_EQ(words[3], 0u);
        for (std::uint64_t field = 16; field < 40; field += 8) {
            const std::uint64_t at = descriptor.address + field;
            // Without a rebase entry, dyld would leave the link-time address in the field, which
            // is wrong wherever the bundle is mapped at another address.
            EXPECT_NE(std::find(slice.rebases.begin(), slice.rebases.end(), at),
                      slice.rebases.end())
                << "the pointer at offset " << field << " is not slid";
            // In the file the field still holds the address before sliding, so it can be looked up
            // directly among the slice's sections.
            std::uint64_t target = 0;
            std::memcpy(&target, record.data() + field, sizeof target);
            const standin::macho::Section *pointee = slice.sectionAt(target);
            ASSERT_NE(pointee, nullptr) << "offset " << field;
            // Offsets 16 and 24 are startup and shutdown, which must point at code; offset 32 is
            // serverDefs, which must point at constant data.
            EXPECT_EQ(pointee->name, field < 32 ? "__text" : "__const") << "offset " << field;
        }
    }
}

TEST(MachOStructure, SignedSlicesHashEachPageOfTheirCode) {
    for (const ExpectedSlice &expected : expectedSlices()) {
        SCOPED_TRACE(expected.name);
        Slice slice;
        if (!readSliceOf(expected, slice)) continue;
        // An unsigned slice is passed over only where no signature is required. An x86_64 slice
        // that does carry one is checked in full, and an arm64 slice without one fails inside
        // checkSignature.
        if (!expected.signatureRequired && !slice.codeSignature) continue;
        checkSignature(slice, expected.name);
    }
}

}  // namespace
