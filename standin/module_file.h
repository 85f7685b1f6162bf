// A module file as the host loads it: the library, its `_mod_descrip`, its startup value and its
// servers.
//
// Every failure is reported through the result of the call and a readable error(); nothing
// throws. The object unloads the library when it is destroyed, after shutting the module down if
// it was started and not shut down yet.
#ifndef TOLVANEX_STANDIN_MODULE_FILE_H
#define TOLVANEX_STANDIN_MODULE_FILE_H

#include "host/host_interface.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class MachOModule;

// Precision control of the x87 unit while a module runs. Applies to 32-bit Windows only, where
// hosts built with the platform's usual compiler run at 53 bits; elsewhere it changes nothing.
enum class X87Precision { Bits53, Bits64 };

// One entry of the module's server list. Null texts in the entry read as empty strings.
struct ServerEntry {
    std::string className;
    std::string name;
    ActivateFunc *activate = nullptr;
    const void *tagInfo = nullptr;
};

class ModuleFile {
public:
    ModuleFile();
    ~ModuleFile();
    ModuleFile(const ModuleFile &) = delete;
    ModuleFile &operator=(const ModuleFile &) = delete;

    // Loads the library at `path` and finds its descriptor. A Mach-O file (a macOS module) is
    // loaded on Linux by the stand-in host's own loader (module_file_macho.h), every other file by
    // the system's. The descriptor: `_mod_descrip` must exist, carry the
    // module sync value 0x04121994 and non-null startup, shutdown and serverDefs. Sets the x87
    // precision first (32-bit Windows). False, with error() set and nothing kept loaded, when the
    // file is missing, is no loadable library, or has no usable descriptor; also when a module is
    // already loaded in this object.
    bool load(const std::string &path, X87Precision precision = X87Precision::Bits53);

    // Calls the module's startup and keeps its value. False when nothing is loaded, the module was
    // started already, or startup returns null.
    bool start();

    // Calls shutdown with the startup value. Does nothing unless started.
    void shutDown();

    bool loaded() const {
#ifdef _WIN32
        return library_ != nullptr;
#else
        return library_ != nullptr || machO_ != nullptr;
#endif
    }
    bool started() const { return started_; }
    const std::string &error() const { return error_; }
    const ModuleDescriptor *descriptor() const { return descriptor_; }
    void *startupValue() const { return startupValue_; }

    // The servers up to the entry whose className is null; empty when nothing is loaded.
    std::vector<ServerEntry> servers() const;
    std::optional<ServerEntry> findServer(std::string_view name) const;

private:
    void unload();

    void *library_ = nullptr;  // dlopen handle, or the HMODULE on Windows
#ifndef _WIN32
    std::unique_ptr<MachOModule> machO_;  // a Mach-O file's image instead
#endif
    const ModuleDescriptor *descriptor_ = nullptr;
    void *startupValue_ = nullptr;
    bool started_ = false;
    std::string error_;
};

}  // namespace standin

#endif
