// The loader must refuse every file that is not a module, with a message that says why.
#include "standin/module_file.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace standin {
namespace {

// Named after this process, so that test programs running at the same time (the native and
// sanitizer builds, several worktrees) never write over each other's file; removed at the end.
const struct TextFile {
    std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) /
        ("module_file_test_not_a_library_" + std::to_string(::getpid()) + ".p");
    ~TextFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
} textFileName;

std::string textFile() {
    std::ofstream(textFileName.path) << "not a library\n";
    return textFileName.path.string();
}

// The C library: a real shared library, and one without a module descriptor. Found through a
// function that no sanitizer replaces, so that the address lies in the library itself.
std::string libraryWithoutDescriptor() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&gnu_get_libc_version), &info) || !info.dli_fname) {
        return {};
    }
    return info.dli_fname;
}

TEST(ModuleFile, RefusesFilesThatAreNoModule) {
    struct Case {
        const char *name;
        std::string path;
        const char *errorPart;
    };
    const Case cases[] = {
        {"missing file", "/nonexistent/qrn_Tolvanex.so", "not found"},
        {"text file", textFile(), "not a loadable library"},
        {"library without descriptor", libraryWithoutDescriptor(), "no _mod_descrip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        ModuleFile module;
        EXPECT_FALSE(module.load(c.path));
        EXPECT_NE(module.error().find(c.errorPart), std::string::npos) << module.error();
        EXPECT_FALSE(module.loaded());
        EXPECT_FALSE(module.start());
        EXPECT_TRUE(module.servers().empty());
    }
}

}  // namespace
}  // namespace standin
