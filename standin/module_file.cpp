/*
 * Loads a plug-in module from disk, validates the descriptor it exports, and runs its startup and
 * shutdown functions. Windows uses the system loader; elsewhere a Mach-O file goes to MachOModule
 * and anything else to dlopen. After a successful load the descriptor pointer is the shared state:
 * starting, shutting down and listing servers all go through it. It points into the loaded image,
 * so shutdown has to run before the image is released. Failures in loading and starting return
 * false and leave a text in error_.
 */
#include "standin/module_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <float.h>
#include <windows.h>
#else
#include "standin/module_file_macho.h"

#include <dlfcn.h>
#endif

namespace standin {

namespace {

constexpr std::uint32_t MODULE_SYNC = 0x04121994u;
constexpr const char DESCRIPTOR_SYMBOL[] = "_mod_descrip";

#ifdef _WIN32
std::string lastSystemError() {
    // Read first, because later system calls may overwrite the thread's last error code.
    const DWORD code = GetLastError();
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string message = length ? std::string(text, length) : std::string();
    // System messages usually end in a period and a line break, which would spoil the parentheses
    // the caller puts around the text.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(code) : message;
}
#else
std::string lastLoaderError() {
    const char *text = dlerror();
    return text ? text : "unknown loader error";
}
#endif

// Has an effect only on 32-bit Windows; in other builds the argument is ignored.
void setX87Precision(X87Precision precision) {
#if defined(_WIN32) && !defined(_WIN64)
    _controlfp(precision == X87Precision::Bits64 ? _PC_64 : _PC_53, _MCW_PC);
#else
    (void)precision;
#endif
}

}  // namespace

ModuleFile::ModuleFile() = default;

ModuleFile::~ModuleFile() {
    // The shutdown function is code inside the module, so it must run while the image is still
    // mapped.
    shutDown();
    unload();
}

bool ModuleFile::load(const std::string &path, X87Precision precision) {
    if (library_) {
        error_ = "a module is loaded already";
        return false;
    }
    error_.clear();
    std::error_code ignored;
    // The error_code overload does not throw; a path that cannot be examined is reported as not
    // found.
    if (!std::filesystem::exists(path, ignored)) {
        error_ = "module file not found: " + path;
        return false;
    }
    // Set before the library is loaded, so that its initialisers already run with the chosen
    // precision.
    setX87Precision(precision);

#ifdef _WIN32
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library) {
        error_ = "not a loadable library: " + path + " (" + lastSystemError() + ")";
        return false;
    }
    // Stored before the descriptor is checked, so that unload() can release the library if a check
    // fails.
    library_ = library;
    const FARPROC symbol = GetProcAddress(library, DESCRIPTOR_SYMBOL);
    // The export is data; GetProcAddress hands every export out as a function pointer.
    const void *descriptorAddress = nullptr;
    static_assert(sizeof symbol == sizeof descriptorAddress);
    // Copies the pointer's bytes instead of casting a function pointer to a data pointer; the
    // assertion above ensures that the sizes agree.
    std::memcpy(&descriptorAddress, &symbol, sizeof descriptorAddress);
#else
    const void *descriptorAddress = nullptr;
    if (isMachOFile(path)) {
        auto image = std::make_unique<MachOModule>();
        if (!image->load(path)) {
            error_ = "not a loadable library: " + image->error();
            return false;
        }
        descriptorAddress = image->symbol(DESCRIPTOR_SYMBOL);
        machO_ = std::move(image);
    } else {
        // RTLD_NOW makes unresolved symbols fail here, with a message, instead of at a first call;
        // RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded
        // later.
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library_) {
            error_ = "not a loadable library: " + path + " (" + lastLoaderError() + ")";
            return false;
        }
        dlerror();
        descriptorAddress = dlsym(library_, DESCRIPTOR_SYMBOL);
    }
#endif

    if (!descriptorAddress) {
        error_ = "no _mod_descrip in " + path;
        unload();
        return false;
    }
    const auto *descriptor = static_cast<const ModuleDescriptor *>(descriptorAddress);
    // The sync value is tested before the other fields, which mean something only if the export
    // really has this layout.
    if (descriptor->sysSync != MODULE_SYNC) {
        char text[64];
        std::snprintf(text, sizeof text, "0x%08X", unsigned(descriptor->sysSync));
        error_ = "_mod_descrip of " + path + " has sysSync " + text + ", not 0x04121994";
    } else if (!descriptor->startup || !descriptor->shutdown || !descriptor->serverDefs) {
        error_ = "_mod_descrip of " + path + " lacks its startup, shutdown or server list";
    }
    if (!error_.empty()) {
        unload();
        return false;
    }
    // Set only after all checks have passed, so a non-null descriptor_ implies usable startup,
    // shutdown and serverDefs pointers.
    descriptor_ = descriptor;
    return true;
}

bool ModuleFile::start() {
    if (!descriptor_) {
        error_ = "no module loaded";
        return false;
    }
    if (started_) {
        error_ = "module started already";
        return false;
    }
    void *value = descriptor_->startup();
    // A null result counts as failure: started_ stays false, so shutDown() will not call the
    // module, and start() may be tried again.
    if (!value) {
        error_ = "module startup returned null";
        return false;
    }
    startupValue_ = value;
    started_ = true;
    return true;
}

void ModuleFile::shutDown() {
    // Makes repeated calls harmless, such as an explicit shutdown followed by the destructor.
    if (!started_) return;
    descriptor_->shutdown(startupValue_);
    started_ = false;
    startupValue_ = nullptr;
}

std::vector<ServerEntry> ModuleFile::servers() const {
    std::vector<ServerEntry> entries;
    if (!descriptor_) return entries;
    // The table has no count; a record with a null className ends it. A null name becomes an empty
    // string, since std::string cannot be built from null.
    for (const ServerRecord *record = descriptor_->serverDefs; record->className; ++record) {
        entries.push_back({record->className, record->name ? record->name : "", record->activate,
                           record->tagInfo});
    }
    return entries;
}

// Builds the list anew on each call and returns the first entry whose name, not className,
// matches.
std::optional<ServerEntry> ModuleFile::findServer(std::string_view name) const {
    for (ServerEntry &entry : servers()) {
        if (entry.name == name) return std::move(entry);
    }
    return std::nullopt;
}

// Does not run the module's shutdown, so a started module must be shut down beforehand. With
// nothing loaded it does nothing, and it clears descriptor_ because that pointer would dangle.
void ModuleFile::unload() {
#ifdef _WIN32
    if (library_) FreeLibrary(static_cast<HMODULE>(library_));
#else
    if (library_) dlclose(library_);
    machO_.reset();
#endif
    library_ = nullptr;
    descriptor_ = nullptr;
}

}  // namespace standin
