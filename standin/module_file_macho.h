// The stand-in host's Mach-O loader: runs the slice of a macOS module file that matches the
// host's processor (x86_64 or arm64) inside a Linux test host, as dyld would load a bundle.
//
// It maps the slice's segments, slides the pointers of its rebase information, binds its
// imports of /usr/lib/libSystem.B.dylib to the host's own C library (every pointer at once, lazy
// ones included, so the linker's stub binder is never reached), gives each segment its
// protection and finds exports by name. It runs none of the module's code: a slice that is an
// executable, has initialisers, finalisers or an initialisation routine, chained fixups, weak
// bindings (which dyld may point at the host program's definitions), another library or an
// import that the host does not stand in for is refused with an error that names it, as is a
// fixup it cannot apply.
#ifndef TOLVANEX_STANDIN_MODULE_FILE_MACHO_H
#define TOLVANEX_STANDIN_MODULE_FILE_MACHO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// True when the file at `path` starts as a 64-bit Mach-O or a universal file does.
bool isMachOFile(const std::string &path);

class MachOModule {
public:
    MachOModule() = default;
    ~MachOModule();
    MachOModule(const MachOModule &) = delete;
    MachOModule &operator=(const MachOModule &) = delete;

    // Loads the host processor's slice of the file at `path`. False, with error() set and
    // nothing mapped, when the file cannot be loaded.
    bool load(const std::string &path);

    // The address of the export that C calls `name` (the Mach-O symbol "_" + name), or null.
    void *symbol(const std::string &name) const;

    const std::string &error() const { return error_; }

private:
    void unmap();

    std::uint8_t *image_ = nullptr;
    std::size_t imageSize_ = 0;
    std::uint64_t firstAddress_ = 0;  // the slice address that image_ holds
    struct Symbol {
        std::string name;
        std::uint64_t address;
    };
    std::vector<Symbol> exports_;
    std::string error_;
};

// vsnprintf for a va_list of arm64 macOS, where a variadic function's arguments all lie on
// the stack in 8-byte slots and va_list points at the first: the form in which an arm64
// module hands its arguments to libSystem's vsnprintf. Takes `arguments` as that pointer.
// Returns the length of the whole text (of which size - 1 characters are written, and a NUL),
// or -1 for a format it does not know or %n, which a module's text has no business with.
int formatAppleArm64(char *text, std::size_t size, const char *format,
                     const unsigned char *arguments);

}  // namespace standin

#endif
