// Writing the tool's outputs: only over regular files (through symlinks), all of them or none,
// keeping a replaced file's mode and owner.
#include "standin/tool/file_io.h"
#include "standin/tool/errors.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

namespace standin::tool {
namespace {

using namespace tool_support;
namespace fs = std::filesystem;

// The text of the ToolError that writing `outputs` throws, after checking its exit code.
std::string writeError(const std::vector<OutputFile> &outputs) {
    try {
        writeOutputs(outputs);
    } catch (const ToolError &error) {
        EXPECT_EQ(error.code(), ExitCode::BadFile);
        return error.what();
    }
    return "(written)";
}

void makeSocket(const std::string &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
}

// Writes a good output and one at a path that `make` prepared, in both orders, and checks that
// the write is refused with `message` (after the path) and that nothing in the folder changed.
void expectRefused(const std::string &test, const std::function<void(const std::string &)> &make,
                   const std::string &message, const std::string &name = "bad") {
    for (bool badFirst : {true, false}) {
        SCOPED_TRACE(badFirst ? "the bad path first" : "the bad path second");
        const std::string folder = freshFolder("file_io_" + test);
        const std::string good = folder + "/good.lwo";
        const std::string bad = folder + "/" + name;
        writeFile(good, std::string("old"));
        make(bad);
        const auto before = snapshot(folder);
        std::vector<OutputFile> outputs{{good, "new"}, {bad, "new"}};
        if (badFirst) std::swap(outputs[0], outputs[1]);
        std::string expected = message;
        for (auto at = expected.find("DIR"); at != std::string::npos; at = expected.find("DIR")) {
            expected.replace(at, 3, folder);
        }
        EXPECT_EQ(writeError(outputs), bad + ": " + expected);
        EXPECT_EQ(snapshot(folder), before);
    }
}

TEST(WriteOutputs, RefusesWhatIsNoRegularFileAndChangesNothing) {
    const struct {
        const char *name;
        std::function<void(const std::string &)> make;
        std::string message;
    } cases[] = {
        {"fifo", [](const std::string &p) { ::mkfifo(p.c_str(), 0644); },
         "is a FIFO" + NOT_REGULAR},
        {"folder", [](const std::string &p) { fs::create_directory(p); },
         "is a folder" + NOT_REGULAR},
        {"socket", makeSocket, "is a socket" + NOT_REGULAR},
        {"link_to_fifo",
         [](const std::string &p) {
             ::mkfifo((p + ".fifo").c_str(), 0644);
             fs::create_symlink("bad.fifo", p);
         },
         "leads to DIR/bad.fifo, which is a FIFO" + NOT_REGULAR},
        {"link_to_nothing", [](const std::string &p) { fs::create_symlink("missing.lwo", p); },
         "is a symbolic link to missing.lwo, which does not exist; not writing through it"},
        {"link_loop", [](const std::string &p) { fs::create_symlink("bad", p); },
         "cannot follow the symbolic link: Too many levels of symbolic links"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.name, c.make, c.message);
    }
}

TEST(WriteOutputs, RefusesACharacterDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device with mknod needs root";
    // The device of /dev/null, made in the test's own folder.
    expectRefused(
        "device",
        [](const std::string &p) {
            ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
        },
        "is a character device" + NOT_REGULAR);
}

TEST(WriteOutputs, RefusesAFileTheUserMayNotWrite) {
    // Root may write any file, so for root a file is read-only when its owner may not write it.
    const std::string message = ::geteuid() == 0 ? "cannot write: the file is read-only (mode 0444)"
                                                 : "cannot write: Permission denied";
    expectRefused(
        "read_only",
        [](const std::string &p) {
            writeFile(p, std::string("mine"));
            fs::permissions(p,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        },
        message);
    // The same through a symlink: the file it leads to is what counts.
    expectRefused(
        "read_only_link",
        [](const std::string &p) {
            writeFile(p + ".real", std::string("mine"));
            fs::permissions(p + ".real", fs::perms::owner_read);
            fs::create_symlink("bad.real", p);
        },
        ::geteuid() == 0 ? "cannot write: the file is read-only (mode 0400)" : message);
}

TEST(WriteOutputs, FailureInAMissingFolderRemovesTheOtherTemporaryFile) {
    expectRefused(
        "missing_folder", [](const std::string &) {},
        "cannot create a file in its folder: No such file or directory", "missing/x.svg");
}

TEST(WriteOutputs, FollowsSymlinksAndKeepsTheLinks) {
    const std::string folder = freshFolder("file_io_links");
    fs::create_directories(folder + "/real");
    fs::create_directories(folder + "/links");
    writeFile(folder + "/real/object.lwo", std::string("old object"));
    writeFile(folder + "/real/picture.svg", std::string("old picture"));
    fs::permissions(folder + "/real/object.lwo", fs::perms::owner_read | fs::perms::owner_write);
    // A relative link in another folder, and a chain of two links.
    fs::create_symlink("../real/object.lwo", folder + "/links/object.lwo");
    fs::create_symlink(folder + "/real/picture.svg", folder + "/links/first.svg");
    fs::create_symlink("first.svg", folder + "/links/picture.svg");

    writeOutputs({{folder + "/links/object.lwo", "new object"},
                  {folder + "/links/picture.svg", "new picture"}});
    EXPECT_EQ(fileText(folder + "/real/object.lwo"), "new object");
    EXPECT_EQ(fileText(folder + "/real/picture.svg"), "new picture");
    EXPECT_EQ(fs::read_symlink(folder + "/links/object.lwo"), "../real/object.lwo");
    EXPECT_EQ(fs::read_symlink(folder + "/links/picture.svg"), "first.svg");
    EXPECT_EQ(fs::status(folder + "/real/object.lwo").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(snapshot(folder).size(), 7u) << "no temporary file is left";
}

TEST(WriteOutputs, ReplacedFileKeepsModeAndOwnerNewFileFollowsTheUmask) {
    const std::string folder = freshFolder("file_io_attributes");
    const std::string existing = folder + "/existing.lwo";
    writeFile(existing, std::string("old"));
    ::chmod(existing.c_str(), 02750);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(existing.c_str(), 4242, 4343), 0);
        ::chmod(existing.c_str(), 02750);  // the change of owner cleared the set-group-ID bit
    }
    struct stat before {};
    ::stat(existing.c_str(), &before);

    const mode_t mask = ::umask(027);
    writeOutputs({{existing, "new"}, {folder + "/new.svg", "picture"}});
    ::umask(mask);

    struct stat after {};
    ::stat(existing.c_str(), &after);
    EXPECT_EQ(fileText(existing), "new");
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename, not written in place";
    if (root) {
        EXPECT_EQ(after.st_uid, 4242u);
        EXPECT_EQ(after.st_gid, 4343u);
    } else {
        std::cout << "not root: the owner of a replaced file is not checked\n";
    }
    EXPECT_EQ(fs::status(folder + "/new.svg").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace standin::tool
