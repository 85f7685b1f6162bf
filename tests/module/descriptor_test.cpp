// The module as a host first meets it: the layout of the interface records in this build, the
// descriptor behind `_mod_descrip`, and the server list.
#include "tests/module/module_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using moduletest::module;
using moduletest::POINTERS_32;

TEST(InterfaceLayout, RecordsHaveTheHostsSizes) {
    struct Expected {
        const char *record;
        std::size_t size;
        std::size_t size64;
        std::size_t size32;
    };
    const Expected rows[] = {
        {"ModuleDescriptor", sizeof(ModuleDescriptor), 40, 24},
        {"ServerRecord", sizeof(ServerRecord), 32, 16},
        {"EDPolygonInfo", sizeof(EDPolygonInfo), 24, 16},
        {"EDPointInfo", sizeof(EDPointInfo), 32, 32},
        {"MeshEditOp", sizeof(MeshEditOp), 80, 40},
        {"LWMessageFuncs", sizeof(LWMessageFuncs), 24, 12},
        {"LWStateQueryFuncs", sizeof(LWStateQueryFuncs), 8, 4},
        {"LWObjectFuncs", sizeof(LWObjectFuncs), 16, 8},
    };
    for (const Expected &row : rows) {
        EXPECT_EQ(row.size, POINTERS_32 ? row.size32 : row.size64) << row.record;
    }
}

TEST(InterfaceLayout, DescriptorFieldsSitAtTheHostsOffsets) {
    struct Expected {
        const char *field;
        std::size_t offset;
        std::size_t offset64;
        std::size_t offset32;
    };
    const Expected rows[] = {
        {"sysSync", offsetof(ModuleDescriptor, sysSync), 0, 0},
        {"sysVersion", offsetof(ModuleDescriptor, sysVersion), 4, 4},
        {"sysMachine", offsetof(ModuleDescriptor, sysMachine), 8, 8},
        {"startup", offsetof(ModuleDescriptor, startup), 16, 12},
        {"shutdown", offsetof(ModuleDescriptor, shutdown), 24, 16},
        {"serverDefs", offsetof(ModuleDescriptor, serverDefs), 32, 20},
        {"EDPointInfo.position", offsetof(EDPointInfo, position), 8, 8},
        {"EDPolygonInfo.points", offsetof(EDPolygonInfo, points), 16, 12},
        {"MeshEditOp.pntVPMap", offsetof(MeshEditOp, pntVPMap), 72, 36},
    };
    for (const Expected &row : rows) {
        EXPECT_EQ(row.offset, POINTERS_32 ? row.offset32 : row.offset64) << row.field;
    }
}

TEST(Descriptor, CarriesTheModuleValues) {
    const ModuleDescriptor *descriptor = module().descriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->sysSync, 0x04121994u);
    EXPECT_EQ(descriptor->sysVersion, 3u);
    EXPECT_EQ(descriptor->sysMachine, 0x300u);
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
