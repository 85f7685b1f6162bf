// The module as a host first meets it: the descriptor behind `_mod_descrip` and the server list
// (the layout of every interface record is held in host_layout_test.cpp).
#include "tests/module/module_support.h"

#include <cstdint>
#include <cstring>

namespace {

using moduletest::module;
using moduletest::POINTERS_32;

TEST(Descriptor, CarriesTheModuleValues) {
    const ModuleDescriptor *descriptor = module().descriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->sysSync, 0x04121994u);
    EXPECT_EQ(descriptor->sysVersion, 3u);
    EXPECT_EQ(descriptor->sysMachine, moduletest::MACHINE);
    // On 64-bit builds the four bytes after sysMachine are alignment and hold zero.
    if (!POINTERS_32) {
        std::uint32_t padding = 1;
        std::memcpy(&padding, reinterpret_cast<const unsigned char *>(descriptor) + 12, 4);
        EXPECT_EQ(padding, 0u);
    }
    EXPECT_EQ(module().startupValue(), reinterpret_cast<void *>(std::uintptr_t{4}));
}

TEST(Descriptor, ListsTwoMeshDataEditServersThenAnAllNullEntry) {
    const std::vector<standin::ServerEntry> servers = module().servers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].name, "qrn_Tolvanex+");
    EXPECT_EQ(servers[1].name, "qrn_Tolvanex-");
    for (const standin::ServerEntry &server : servers) {
        EXPECT_EQ(server.className, "MeshDataEdit");
        EXPECT_NE(server.activate, nullptr);
        EXPECT_EQ(server.tagInfo, nullptr);
    }
    EXPECT_NE(servers[0].activate, servers[1].activate);
    const ServerRecord &end = module().descriptor()->serverDefs[2];
    EXPECT_EQ(end.className, nullptr);
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.activate, nullptr);
    EXPECT_EQ(end.tagInfo, nullptr);
}

TEST(Descriptor, ShutdownNeverTouchesWhatItIsGiven) {
    // An address that faults if dereferenced: shutdown must ignore it.
    module().descriptor()->shutdown(reinterpret_cast<void *>(std::uintptr_t{8}));
    module().descriptor()->shutdown(nullptr);
}

}  // namespace
