/*
 * Turns one slice of a Mach-O file into runnable memory on Linux, and supplies the C functions
 * that slice imports. MachOModule::load refuses what it cannot honour before it maps anything,
 * then copies the segments, slides pointers, writes import addresses, sets page protections and
 * records exports, in that order, since the writes need pages that are still writable. Import
 * addresses come from a fixed table searched by symbol name. The image, its size, its first slice
 * address and the export list belong together: symbol() computes addresses from them, and unmap()
 * ends their use. On arm64 the table routes vsnprintf to formatAppleArm64, which reads the
 * module's argument slots itself.
 */
#include "standin/module_file_macho.h"

#include "standin/macho_file.h"

#include <llvm/BinaryFormat/MachO.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace standin {

namespace MachO = llvm::MachO;

namespace {

#if defined(__x86_64__)
// Chosen when the loader is compiled, because the slice's instructions run directly on this
// processor; load() looks for this type among the file's slices.
constexpr std::uint32_t HOST_CPU = MachO::CPU_TYPE_X86_64;
constexpr const char *HOST_CPU_NAME = "x86_64";
#elif defined(__aarch64__)
constexpr std::uint32_t HOST_CPU = MachO::CPU_TYPE_ARM64;
constexpr const char *HOST_CPU_NAME = "arm64";
#else
#error "the Mach-O loader runs x86_64 and arm64 slices on hosts of the same processor"
#endif

// The one library name load() accepts, compared in full, so another path to the same library is
// refused.
constexpr const char SYSTEM_LIBRARY[] = "/usr/lib/libSystem.B.dylib";
// A section of 32-bit offsets of initialisers, which newer linkers write in place of
// S_MOD_INIT_FUNC_POINTERS; LLVM 14's header does not know it yet.
constexpr std::uint32_t S_INIT_FUNC_OFFSETS = 0x16;

// ---- The C library the host lends the module: libSystem's functions, by Mach-O name -------

// The stack guard value that the module's protected functions check on return.
std::uintptr_t stackGuard = std::uintptr_t{0x2f8e5c1a7b3d9046u};

[[noreturn]] void stackCheckFailed() {
    std::fputs("the module's stack guard was overwritten: stack smashing in the module\n", stderr);
    std::abort();
}

// A module that imports the stub binder needs some address for it, or load() would refuse the
// import; this one makes an unexpected jump there end with a message.
[[noreturn]] void stubBinderReached() {
    std::fputs("the module jumped to dyld_stub_binder, yet every lazy pointer is bound at load\n",
               stderr);
    std::abort();
}

void zeroBytes(void *to, std::size_t size) { std::memset(to, 0, size); }

#if defined(__aarch64__)
// The module's va_list is arm64 macOS's (a pointer to 8-byte slots), not the host's record.
int appleVsnprintf(char *text, std::size_t size, const char *format,
                   const unsigned char *arguments) {
    return formatAppleArm64(text, size, format, arguments);
}
#endif

// Copies the pointer's bytes because C++ does not promise a cast from a function pointer to void
// *; the assertion stops the build where the two differ in size.
template <typename Function>
void *addressOf(Function *function) {
    void *address = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&address, &function, sizeof address);
    return address;
}

// The symbol is spelled as the slice's bindings spell it, with the leading underscore Mach-O gives
// C names. The address may be that of data, as for the stack guard.
struct StandIn {
    const char *symbol;
    void *address;
};

// Every C function that the module's headers for macOS declare (cmake/macos/include), the
// compiler's zeroing call, the stack guard, and the stub binder, which must never run.
const std::vector<StandIn> &standIns() {
    // Built on the first call and kept for the life of the process. The casts on the mathematical
    // functions and abs pick one overload, since the C++ library declares several under each name.
    static const std::vector<StandIn> table = {
        {"_malloc", addressOf(&std::malloc)},
        {"_realloc", addressOf(&std::realloc)},
        {"_free", addressOf(&std::free)},
        {"_abs", addressOf(static_cast<int (*)(int)>(&std::abs))},
        {"_abort", addressOf(&std::abort)},
        {"_posix_memalign", addressOf(&posix_memalign)},
        {"_memcpy", addressOf(&std::memcpy)},
        {"_memmove", addressOf(&std::memmove)},
        {"_memset", addressOf(&std::memset)},
        {"_memcmp", addressOf(&std::memcmp)},
        {"___bzero", addressOf(&zeroBytes)},
        {"_bzero", addressOf(&zeroBytes)},
        {"_acos", addressOf(static_cast<double (*)(double)>(&std::acos))},
        {"_sqrt", addressOf(static_cast<double (*)(double)>(&std::sqrt))},
        {"_hypot", addressOf(static_cast<double (*)(double, double)>(&std::hypot))},
        {"_frexp", addressOf(static_cast<double (*)(double, int *)>(&std::frexp))},
#if defined(__aarch64__)
        {"_vsnprintf", addressOf(&appleVsnprintf)},
#else
        // x86_64 macOS passes va_list as the host does.
        {"_vsnprintf", addressOf(static_cast<int (*)(char *, std::size_t, const char *, va_list)>(
                           &std::vsnprintf))},
#endif
        {"___stack_chk_guard", &stackGuard},
        {"___stack_chk_fail", addressOf(&stackCheckFailed)},
        {"dyld_stub_binder", addressOf(&stubBinderReached)},
    };
    return table;
}

// Null means that the table lacks the symbol, which load() turns into a refusal instead of leaving
// a pointer unbound.
void *standInFor(const std::string &symbol) {
    for (const StandIn &entry : standIns()) {
        if (symbol == entry.symbol) return entry.address;
    }
    return nullptr;
}

int protectionOf(std::uint32_t machProtection) {
    return ((machProtection & MachO::VM_PROT_READ) ? PROT_READ : 0) |
           ((machProtection & MachO::VM_PROT_WRITE) ? PROT_WRITE : 0) |
           ((machProtection & MachO::VM_PROT_EXECUTE) ? PROT_EXEC : 0);
}

// Asked at run time because arm64 Linux kernels differ in page size, and both the mapping's length
// and mprotect work in whole pages of the running kernel.
std::size_t pageSize() { return std::size_t(sysconf(_SC_PAGESIZE)); }

// With a step of 4096, 5000 gives (5000 + 4095) / 4096 = 2 pages, so 8192, while 8192 stays 8192.
std::uint64_t roundUp(std::uint64_t value, std::uint64_t step) {
    return (value + step - 1) / step * step;
}

}  // namespace

// A file that cannot be opened or is shorter than four bytes gives false, like any other format.
// Only the magic is looked at, so true does not promise that load() will succeed.
bool isMachOFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::uint32_t magic = 0;
    if (!in.read(reinterpret_cast<char *>(&magic), sizeof magic)) return false;
    // The universal header is big-endian, so its magic reads byte-swapped on these hosts.
    return magic == MachO::MH_MAGIC_64 || magic == MachO::FAT_CIGAM;
}

MachOModule::~MachOModule() { unmap(); }

// Can be called repeatedly and with nothing mapped. The exports go with the image because their
// addresses mean nothing without it; error_ stays, so that a failed load() can still report its
// reason.
void MachOModule::unmap() {
    if (image_) munmap(image_, imageSize_);
    image_ = nullptr;
    imageSize_ = 0;
    exports_.clear();
}

// Loading again first drops the previous image, so pointers obtained from symbol() before that
// call no longer hold, even if the new load fails.
bool MachOModule::load(const std::string &path) {
    unmap();
    error_.clear();
    // Used as `return fail(...)` at each step: it records the reason with the path in front and
    // releases whatever has been mapped or recorded so far.
    auto fail = [&](const std::string &why) {
        error_ = path + ": " + why;
        unmap();
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return fail("cannot be opened");
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};

    std::vector<macho::SliceView> views;
    std::string why;
    if (!macho::readSlices(file, views, why)) return fail(why);
    const macho::SliceView *view = nullptr;
    for (const macho::SliceView &candidate : views) {
        // Only the processor type is compared, and the last match is kept if a file holds more
        // than one.
        if (candidate.cpuType == HOST_CPU) view = &candidate;
    }
    if (!view) return fail(std::string("holds no ") + HOST_CPU_NAME + " slice");
    macho::Slice slice;
    if (!macho::readSlice(view->bytes, slice, why)) return fail(why);

    // Tested ahead of the general check so that an executable gets a message of its own instead of
    // a bare file type number.
    if (slice.fileType == MachO::MH_EXECUTE)
        return fail("is an executable (MH_EXECUTE), which no host loads as a module");
    if (slice.fileType != MachO::MH_BUNDLE && slice.fileType != MachO::MH_DYLIB)
        return fail("is neither a bundle nor a dynamic library (file type " +
                    std::to_string(slice.fileType) + ")");
    if (slice.chainedFixups)
        return fail(
            "uses chained fixups (LC_DYLD_CHAINED_FIXUPS), which this loader does not apply");
    if (slice.exportsTrieCommand) {
        return fail(
            "keeps its exports in LC_DYLD_EXPORTS_TRIE, the form of chained fixups, which this "
            "loader does not read");
    }
    if (slice.initialisationRoutine)
        return fail("has an initialisation routine (LC_ROUTINES_64), which a module must not need");
    // This loader runs no module code, so a module with such sections would start with its static
    // objects unconstructed. The type occupies only some bits of the flags, hence the mask; an
    // empty section has nothing to run and is let through.
    for (const macho::Section &section : slice.sections) {
        const std::uint32_t type = section.flags & MachO::SECTION_TYPE;
        if ((type == MachO::S_MOD_INIT_FUNC_POINTERS || type == S_INIT_FUNC_OFFSETS ||
             type == MachO::S_MOD_TERM_FUNC_POINTERS) &&
            section.size > 0) {
            return fail("has initialisers or finalisers (" + section.name +
                        "), which a module must not need");
        }
    }
    // A slice that links nothing passes here, but then any binding it has fails the library check
    // below.
    for (std::size_t i = 0; i < slice.libraries.size(); ++i) {
        if (slice.libraries[i] != SYSTEM_LIBRARY)
            return fail("links " + slice.libraries[i] + ", which no host lends a module");
    }

    // One mapping for all segments, at their distances from each other.
    std::uint64_t first = UINT64_MAX, end = 0;
    // Finds the address range [first, end) that the segments span. Segments at 0x0 of size 0x4000
    // and at 0x4000 of size 0x1000 give 0x0 and 0x5000; with no segment counted, first stays above
    // end and the load is refused.
    for (const macho::Segment &segment : slice.segments) {
        // The copying and protecting loops skip by the same test. They must agree, since a segment
        // left out of the range here could lie outside the mapping.
        if (segment.initProtection == 0 || segment.size == 0) continue;  // __PAGEZERO and alike
        // The reader has checked that each segment's file content lies in the file and fits
        // in its memory.
        first = std::min(first, segment.address);
        end = std::max(end, segment.address + segment.size);
    }
    if (first >= end) return fail("has no segments to map");
    // The mapping starts on a page boundary, so an aligned first address keeps each segment's
    // offset within its page, which mprotect depends on later.
    if (first % pageSize() != 0) return fail("has a segment that starts inside a page");
    imageSize_ = std::size_t(roundUp(end - first, pageSize()));
    // Writable whatever the segments ask for, because contents and pointers are still to be
    // written. Anonymous pages start as zeros, which gives a segment's memory beyond its file
    // content the zeros it expects.
    void *mapping =
        mmap(nullptr, imageSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        imageSize_ = 0;
        return fail("cannot be mapped");
    }
    image_ = static_cast<std::uint8_t *>(mapping);
    firstAddress_ = first;
    for (const macho::Segment &segment : slice.segments) {
        if (segment.initProtection == 0 || segment.size == 0) continue;
        std::memcpy(image_ + (segment.address - first), slice.bytes.data() + segment.fileOffset,
                    segment.fileSize);
    }

    // A pointer of the image, 8 bytes inside a writable segment.
    auto pointerAt = [&](std::uint64_t address) -> std::uint8_t * {
        // The size test comes first so that size - 8 cannot wrap, and the distance is compared so
        // that address + 8 cannot overflow. In a segment at 0x8000 of size 0x1000, the last
        // address accepted is 0x8FF8.
        for (const macho::Segment &segment : slice.segments) {
            if (!(segment.initProtection & MachO::VM_PROT_WRITE)) continue;
            if (segment.size >= 8 && address >= segment.address &&
                address - segment.address <= segment.size - 8)
                return image_ + (address - first);
        }
        return nullptr;
    };
    // The distance from slice addresses to real ones. With first at 0 and the image at
    // 0x7f0000000000, a stored 0x4010 becomes 0x7f0000004010. Unsigned wrap-around keeps the sum
    // right even when the image lies below first.
    const std::uint64_t slide = reinterpret_cast<std::uintptr_t>(image_) - first;
    for (std::uint64_t address : slice.rebases) {
        std::uint8_t *at = pointerAt(address);
        if (!at) return fail("slides a pointer outside its writable segments");
        std::uint64_t value;
        std::memcpy(&value, at, sizeof value);
        value += slide;
        std::memcpy(at, &value, sizeof value);
    }
    for (const macho::Binding &binding : slice.bindings) {
        // dyld points a weak binding at the first definition of the symbol in load order, the
        // host program's before the module's own; this host cannot know what the real one
        // defines. The module hides its symbols, so it has none.
        if (binding.kind == macho::Binding::Kind::Weak) {
            return fail("binds " + binding.symbol +
                        " weakly, to whichever image defines it first, which this loader cannot "
                        "tell");
        }
        // Library numbers count from 1. Zero and negative numbers are Mach-O's special lookups,
        // such as the image itself, and are refused too.
        if (binding.library < 1 || std::size_t(binding.library) > slice.libraries.size())
            return fail("binds " + binding.symbol + " to no library it links");
        void *target = standInFor(binding.symbol);
        if (!target) {
            return fail("imports " + binding.symbol +
                        ", which the host's C library stand-ins do not offer");
        }
        std::uint8_t *at = pointerAt(binding.address);
        if (!at) return fail("binds " + binding.symbol + " outside its writable segments");
        // Replaces what the slot held instead of adding to it, so the binding decides even if the
        // slot was slid above.
        const std::uint64_t value = reinterpret_cast<std::uintptr_t>(target) + binding.addend;
        std::memcpy(at, &value, sizeof value);
    }

    // Must follow the last write into the image, since read-only and code segments cannot be
    // written afterwards. A later segment that does not start on a page of this kernel makes
    // mprotect fail, and the module is refused.
    for (const macho::Segment &segment : slice.segments) {
        if (segment.initProtection == 0 || segment.size == 0) continue;
        std::uint8_t *start = image_ + (segment.address - first);
        const std::size_t length = std::size_t(roundUp(segment.size, pageSize()));
        if (mprotect(start, std::min(length, imageSize_ - std::size_t(start - image_)),
                     protectionOf(segment.initProtection)) != 0) {
            return fail("cannot protect segment " + segment.name);
        }
        // On arm64 the instruction cache does not follow data writes, so without this the
        // processor could run stale bytes in place of the copied code.
        if (segment.initProtection & MachO::VM_PROT_EXECUTE) {
            __builtin___clear_cache(reinterpret_cast<char *>(start),
                                    reinterpret_cast<char *>(start + segment.size));
        }
    }
    for (const macho::Export &entry : slice.exports) {
        // symbol() adds the export's distance to the image without a check of its own, so the
        // range is enforced here.
        if (entry.address < first || entry.address >= end) {
            return fail("exports " + entry.symbol + " outside its segments");
        }
        exports_.push_back({entry.symbol, entry.address});
    }
    return true;
}

// Asking for `_mod_descrip` looks for `__mod_descrip`. The pointer returned lasts until the object
// is destroyed or loads again; before a successful load the list is empty and the result is null.
void *MachOModule::symbol(const std::string &name) const {
    for (const Symbol &entry : exports_) {
        if (entry.name == "_" + name) return image_ + (entry.address - firstAddress_);
    }
    return nullptr;
}

// Walks the format once, rebuilding each directive with its '*' values written out, and lets the
// host format one value at a time. That way the host never sees the foreign argument list.
int formatAppleArm64(char *text, std::size_t size, const char *format,
                     const unsigned char *arguments) {
    std::size_t length = 0;  // of the whole text, written or not
    auto append = [&](const char *piece, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++length) {
            // Characters that do not fit are still counted. With size 4 and the text "hello",
            // "hel" is stored and length ends at 5. Testing size first keeps size - 1 from
            // wrapping at zero.
            if (size > 0 && length < size - 1) text[length] = piece[i];
        }
    };
    auto nextSlot = [&]() {
        std::uint64_t slot;
        std::memcpy(&slot, arguments, sizeof slot);
        arguments += sizeof slot;
        return slot;
    };
    // One conversion, formatted by the host's snprintf from a directive without '*'.
    auto convert = [&](const std::string &directive, auto value) {
        // The first call only measures, so a piece of any width fits its buffer; the extra byte
        // takes the NUL, which append leaves out. The value's type must be the one the directive
        // names.
        const int count = std::snprintf(nullptr, 0, directive.c_str(), value);
        if (count < 0) return false;
        std::string piece(std::size_t(count) + 1, '\0');
        std::snprintf(piece.data(), piece.size(), directive.c_str(), value);
        append(piece.data(), std::size_t(count));
        return true;
    };

    for (const char *at = format; *at;) {
        if (*at != '%') {
            append(at++, 1);
            continue;
        }
        std::string directive = "%";
        ++at;
        while (*at && std::strchr("-+ #0'", *at)) directive += *at++;
        // Runs once for the width and a second time if a '.' follows. `%-*.3f` with 8 in the next
        // slot becomes `%-8.3f`, and `%*d` with -5 becomes `%-5d`.
        for (bool precision = false;; precision = true) {
            if (*at == '*') {
                const std::int32_t value = std::int32_t(nextSlot());
                // A negative precision counts as none; a negative width as the '-' flag.
                if (precision && value < 0) {
                    // Takes back the '.' added in the round before, because a '.' without a number
                    // would mean precision zero, not none.
                    directive.pop_back();
                } else {
                    directive += std::to_string(value);
                }
                ++at;
            } else {
                while (*at >= '0' && *at <= '9') directive += *at++;
            }
            if (precision || *at != '.') break;
            directive += *at++;
        }
        std::string lengthModifier;
        while (*at && std::strchr("hljztLq", *at)) lengthModifier += *at++;
        // A format that ends inside a directive yields NUL here, without stepping past the end,
        // and falls to the default case.
        const char conversion = *at ? *at++ : '\0';
        // Any modifier but h and hh reads the full slot, as long is 64 bits on arm64 macOS.
        const bool wide =
            !lengthModifier.empty() && lengthModifier != "h" && lengthModifier != "hh";
        bool ok = true;
        switch (conversion) {
            case '%':
                append("%", 1);
                break;
            case 'd':
            case 'i': {
                const std::uint64_t slot = nextSlot();
                // Only the bits of the argument's own type count; the rest of the slot is cut off
                // and the sign extended. A slot of 0xFFFFFFFF gives -1 for `%d`.
                const long long value = wide                     ? (long long)slot
                                        : lengthModifier == "hh" ? (long long)(signed char)slot
                                        : lengthModifier == "h"  ? (long long)(short)slot
                                                                 : (long long)(int)slot;
                // "ll" stands in for the module's own modifier to match the long long passed, so
                // `%hhd` is formatted as `%lld` after the narrowing.
                ok = convert(directive + "ll" + conversion, value);
                break;
            }
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                const std::uint64_t slot = nextSlot();
                // Narrowed without a sign, so -1 passed as an int prints as ffffffff with `%x`,
                // not as sixteen digits.
                const unsigned long long value =
                    wide                     ? slot
                    : lengthModifier == "hh" ? (unsigned long long)(unsigned char)slot
                    : lengthModifier == "h"  ? (unsigned long long)(unsigned short)slot
                                             : (unsigned long long)(unsigned)slot;
                ok = convert(directive + "ll" + conversion, value);
                break;
            }
            case 'c':
                ok = convert(directive + conversion, int(nextSlot()));
                break;
            case 's': {
                const char *value = reinterpret_cast<const char *>(std::uintptr_t(nextSlot()));
                // The directive keeps its precision, so `%.3s` reads at most three characters and
                // the text needs no NUL within them. Null is replaced because the C standard gives
                // `%s` no meaning for it.
                ok = convert(directive + conversion, value ? value : "(null)");
                break;
            }
            case 'p':
                ok = convert(directive + conversion,
                             reinterpret_cast<void *>(std::uintptr_t(nextSlot())));
                break;
            case 'a':
            case 'A':
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                // long double is double on arm64 macOS: every floating value is one 8-byte slot.
                const std::uint64_t slot = nextSlot();
                double value;
                std::memcpy(&value, &slot, sizeof value);
                // The modifier is dropped: with an L the host would expect its own long double,
                // while a double is passed.
                ok = convert(directive + conversion, value);
                break;
            }
            default:
                ok = false;  // %n, and what no C library knows
        }
        if (!ok) return -1;
    }
    // The NUL goes after the text, or into the last byte when the text was cut: "hello" with size
    // 4 puts it at index 3. With size zero nothing is written, so text may then be null.
    if (size > 0) text[length < size ? length : size - 1] = '\0';
    return int(length);
}

}  // namespace standin
