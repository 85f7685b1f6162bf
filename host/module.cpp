// The module descriptor: the library's one export, through which the host finds the startup and
// shutdown functions and the two servers of the class "MeshDataEdit".
#include "host/activation.h"
#include "host/host_interface.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The host only checks that startup gives a non-null value and hands it back to shutdown.
void *moduleStartup(void) { return reinterpret_cast<void *>(static_cast<uintptr_t>(4)); }

// Receives what moduleStartup returned; there is nothing to release.
void moduleShutdown(void *) {}

int activatePlus(int version, GlobalFunc *global, void *local, void *serverData) {
    return runActivation(version, global, local, serverData, true);
}

int activateMinus(int version, GlobalFunc *global, void *local, void *serverData) {
    return runActivation(version, global, local, serverData, false);
}

constexpr const char MESH_DATA_EDIT_CLASS[] = "MeshDataEdit";

constinit const ServerRecord serverDefinitions[] = {
    {MESH_DATA_EDIT_CLASS, "qrn_Tolvanex+", activatePlus, nullptr},
    {MESH_DATA_EDIT_CLASS, "qrn_Tolvanex-", activateMinus, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

extern "C" {

#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((visibility("default")))
#endif
extern constinit const ModuleDescriptor _mod_descrip;

// The machine code tells the host which platform the module was built for: 0x400 for macOS
// (Intel and Apple silicon alike), 0x300 for Windows; the Linux build for testing gives 0x300.
#ifdef __APPLE__
#define MODULE_MACHINE 0x400u
#else
#define MODULE_MACHINE 0x300u
#endif

constinit const ModuleDescriptor _mod_descrip = {
    0x04121994u, 3u, MODULE_MACHINE, moduleStartup, moduleShutdown, serverDefinitions,
};

#ifdef _WIN32
// The library's entry point. Loading and unloading the module runs nothing else of ours: the
// link gives this function as the entry, without the C run time's start-up code.
BOOL WINAPI moduleDllEntry(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

}  // extern "C"
