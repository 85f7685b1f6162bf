// The stand-in host's Mach-O loader on small bundles built by the same toolchain as the macOS
// module: it slides a bundle's pointers to where it maps it, and refuses, naming the reason, a
// bundle that imports what the host does not lend, needs its initialisers run, links another
// library, or has no slice for this processor.
#include "standin/module_file_macho.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifndef TOLVANEX_MACHO_FIXTURES
#error "the build tells the loader test where its bundles are"
#endif

namespace {

std::string fixture(const char *name) { return std::string(TOLVANEX_MACHO_FIXTURES "/") + name; }

TEST(MachOLoader, SlidesABundlesPointersToWhereItIsMapped) {
    standin::MachOModule bundle;
    ASSERT_TRUE(bundle.load(fixture("plain.p"))) << bundle.error();
    const auto *greeting = static_cast<const char *const *>(bundle.symbol("greeting"));
    ASSERT_NE(greeting, nullptr);
    ASSERT_NE(*greeting, nullptr);
    EXPECT_STREQ(*greeting, "hello");
    EXPECT_EQ(bundle.symbol("_greeting"), nullptr) << "C names carry one underscore in Mach-O";
}

TEST(MachOLoader, RefusesWhatNoHostCanRunSayingWhy) {
    struct Case {
        const char *file;
        const char *errorPart;
    };
    const Case cases[] = {
        {"imports_puts.p", "imports _puts, which the host's C library stand-ins do not offer"},
        {"initialiser.p", "has initialisers"},
        {"other_library.p", "links /usr/lib/libother.dylib"},
        {"plain_arm64.p", "holds no x86_64 slice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        standin::MachOModule bundle;
        EXPECT_TRUE(standin::isMachOFile(fixture(c.file)));
        EXPECT_FALSE(bundle.load(fixture(c.file)));
        EXPECT_NE(bundle.error().find(c.errorPart), std::string::npos) << bundle.error();
        EXPECT_EQ(bundle.symbol("say"), nullptr);
    }
}

}  // namespace
