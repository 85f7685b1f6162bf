// What every module test needs: this build's module file, loaded once through `_mod_descrip`
// as a host loads it, and a way to run one of its commands on a stand-in host.
#ifndef TOLVANEX_TESTS_MODULE_SUPPORT_H
#define TOLVANEX_TESTS_MODULE_SUPPORT_H

#include "host/host_interface.h"
#include "standin/host.h"
#include "standin/module_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifndef TOLVANEX_MODULE_PATH
#error "the build tells the module tests where its module file is"
#endif

namespace moduletest {

// 32-bit hosts offer interface level 4 and the object service of that level.
inline constexpr bool POINTERS_32 = sizeof(void *) == 4;
inline constexpr int LEVEL = POINTERS_32 ? 4 : 6;
inline constexpr const char *OBJECT_SERVICE = POINTERS_32 ? "Scene Objects 4" : "Scene Objects 6";
// The descriptor's machine code: 0x400 in the macOS module, 0x300 in every other build.
#ifdef TOLVANEX_MODULE_MACHINE
inline constexpr unsigned MACHINE = TOLVANEX_MODULE_MACHINE;
#else
inline constexpr unsigned MACHINE = 0x300u;
#endif
inline constexpr const char *PLUS = "qrn_Tolvanex+";
inline constexpr const char *MINUS = "qrn_Tolvanex-";

// The x87 precision control the module runs under (32-bit Windows; elsewhere it changes
// nothing): 53 bits, as hosts built with the platform's usual compiler run, unless the
// environment says TOLVANEX_X87_PRECISION=64, as a host that leaves the unit at its full
// 64-bit mantissa runs.
inline standin::X87Precision x87Precision() {
    const char *setting = std::getenv("TOLVANEX_X87_PRECISION");
    if (!setting || std::string(setting) == "53") return standin::X87Precision::Bits53;
    if (std::string(setting) == "64") return standin::X87Precision::Bits64;
    ADD_FAILURE() << "TOLVANEX_X87_PRECISION is " << setting << ", not 53 or 64";
    return standin::X87Precision::Bits53;
}

// True when the module's sums may carry more precision than a double between steps, so that
// corners whose scores tie up to rounding may be chosen differently from the 53-bit run.
inline bool extendedX87Precision() {
    return POINTERS_32 && x87Precision() == standin::X87Precision::Bits64;
}

// The module of this build, loaded and started for the whole test program.
inline standin::ModuleFile &module() {
    static standin::ModuleFile file;
    if (!file.loaded()) {
        if (!file.load(TOLVANEX_MODULE_PATH, x87Precision()) || !file.start()) {
            ADD_FAILURE() << "cannot load " << TOLVANEX_MODULE_PATH << ": " << file.error();
        }
    }
    return file;
}

inline ActivateFunc *server(const char *name) {
    auto entry = module().findServer(name);
    if (!entry) {
        ADD_FAILURE() << "the module offers no server " << name;
        return nullptr;
    }
    return entry->activate;
}

// Runs "qrn_Tolvanex+" (forward) or "qrn_Tolvanex-" on the host, at this build's level unless
// another version is given.
inline int runCommand(standin::Host &host, bool forward, int version = LEVEL) {
    ActivateFunc *activate = server(forward ? PLUS : MINUS);
    if (!activate) return -1;
    return host.activate(activate, version);
}

}  // namespace moduletest

#endif
