// The Mach-O loader refuses damaged files with a message that says why, and the formatter that
// stands in for vsnprintf in an arm64 module reads Apple's va_list: 8-byte slots on the stack.
#include "standin/module_file_macho.h"
#include "standin/module_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace standin {
namespace {

void putBigEndian(std::vector<std::uint8_t> &bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(value >> shift));
}

void putLittleEndian(std::vector<std::uint8_t> &bytes, std::uint32_t value) {
    for (int shift = 0; shift <= 24; shift += 8) bytes.push_back(std::uint8_t(value >> shift));
}

// Named after this process, so that test programs running at the same time (several builds or
// worktrees) never write over each other's file.
std::string writeFile(const char *name, const std::vector<std::uint8_t> &bytes) {
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / (std::to_string(::getpid()) + "_" + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

// A universal file whose one slice would lie past the end of the file.
std::vector<std::uint8_t> universalWithSliceOutside() {
    std::vector<std::uint8_t> bytes;
    putBigEndian(bytes, 0xcafebabe);  // universal magic
    putBigEndian(bytes, 1);           // one slice
    for (std::uint32_t field : {0x01000007u, 3u, 4096u, 65536u, 12u}) putBigEndian(bytes, field);
    return bytes;
}

// A 64-bit Mach-O header that promises more load commands than it has.
std::vector<std::uint8_t> thinWithMissingLoadCommands() {
    std::vector<std::uint8_t> bytes;
#if defined(__aarch64__)
    const std::uint32_t cpu = 0x0100000c;
#else
    const std::uint32_t cpu = 0x01000007;
#endif
    for (std::uint32_t field : {0xfeedfacfu, cpu, 3u, 8u /* bundle */, 5u, 400u, 0u, 0u})
        putLittleEndian(bytes, field);
    return bytes;
}

TEST(MachOModule, RefusesDamagedFilesSayingWhy) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        const char *errorPart;
    };
    const Case cases[] = {
        {"slice outside the file", universalWithSliceOutside(), "lies outside the file"},
        {"load commands cut short", thinWithMissingLoadCommands(), "load command 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("module_file_macho_test.p", c.bytes);
        EXPECT_TRUE(isMachOFile(path));
        ModuleFile module;
        EXPECT_FALSE(module.load(path));
        EXPECT_NE(module.error().find(c.errorPart), std::string::npos) << module.error();
        EXPECT_FALSE(module.loaded());
        std::filesystem::remove(path);
    }
}

// The arguments of a variadic call on arm64 macOS: each in its own 8-byte slot.
struct AppleArguments {
    std::vector<unsigned char> slots;
    template <typename T>
    AppleArguments &add(T value) {
        std::uint64_t slot = 0;
        static_assert(sizeof value <= sizeof slot);
        std::memcpy(&slot, &value, sizeof value);
        slots.resize(slots.size() + 8);
        std::memcpy(slots.data() + slots.size() - 8, &slot, sizeof slot);
        return *this;
    }
};

TEST(MachOModule, FormatsFromAnAppleArm64VaList) {
    struct Case {
        const char *format;
        AppleArguments arguments;
        const char *expected;
    };
    const Case cases[] = {
        {"%s", AppleArguments().add("Select polygon pairs."), "Select polygon pairs."},
        {"[%d|%u|%x]", AppleArguments().add(-7).add(7u).add(255u), "[-7|7|ff]"},
        {"%lld %hhd", AppleArguments().add(-5000000000LL).add(300), "-5000000000 44"},
        {"%5.2f|%-4s|", AppleArguments().add(3.14159).add("ab"), " 3.14|ab  |"},
        {"%*d|%.*s", AppleArguments().add(4).add(42).add(2).add("xyz"), "  42|xy"},
        {"100%% %c", AppleArguments().add(int('!')), "100% !"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        char text[64];
        const int length = formatAppleArm64(text, sizeof text, c.format, c.arguments.slots.data());
        EXPECT_STREQ(text, c.expected);
        EXPECT_EQ(length, int(std::strlen(c.expected)));
    }
}

TEST(MachOModule, FormattingCutsTheTextAndRefusesPercentN) {
    const AppleArguments arguments = AppleArguments().add("Must be in poly select mode");
    char text[8];
    EXPECT_EQ(formatAppleArm64(text, sizeof text, "%s", arguments.slots.data()), 27);
    EXPECT_STREQ(text, "Must be");

    int written = 0;
    const AppleArguments pointer = AppleArguments().add(&written);
    EXPECT_EQ(formatAppleArm64(text, sizeof text, "%n", pointer.slots.data()), -1);
    EXPECT_EQ(written, 0);
}

}  // namespace
}  // namespace standin
