// Writing the tool's outputs: only over regular files (through symlinks), all of them or none,
// keeping a replaced file's mode and owner, whichever system call of the write fails.
#include "tool/files/file_io.h"
#include "tool/errors.h"
#include "tool/forms/object_file.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace tolvanex {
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
         "is a folder; name a file in it"},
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

// Run as root, the suite never hears the system say no; it asks as another user in a child: a
// file of root's that others may only read is refused, one they may write is not.
TEST(WriteOutputs, RefusesAFileAnotherUserMayNotWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "taking another user's identity needs root";
    constexpr uid_t NOBODY = 65534;
    const std::string folder = freshFolder("file_io_other_user");
    const std::string open = folder + "/open.lwo";
    const std::string roots = folder + "/roots.lwo";
    writeFile(open, std::string("anyone's"));
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    writeFile(roots, std::string("root's"));
    fs::permissions(roots, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    EXPECT_EXIT(
        {
            if (::seteuid(NOBODY) != 0) std::_Exit(2);
            try {
                replaceableFile(open);
                replaceableFile(roots);
            } catch (const ToolError &error) {
                std::fputs(error.what(), stderr);
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), roots + ": cannot write: Permission denied");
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

// Writes whose system calls fail, one kind at a time: every failure ends the run with an error
// that says what failed, leaves each target as it was and no temporary file in the folder.

enum class Call { Mkstemp, Write, Stat, Fchown, Fchmod, Fsync, Close, Rename, Unlink };

// What a faked call does instead of its work: fails with an errno value, or one of these.
constexpr int SHORT_WRITE = -1;    // takes half of the bytes it is given (at least one)
constexpr int TAKES_NOTHING = -2;  // returns 0: takes no byte and names no error

struct Fault {
    Call call;
    int nth;  // the first call of that kind that fails, from 1
    int error;
    int times = 1;  // how many calls of that kind fail from the nth on
};

// A call as the writer made it: the descriptor it used, the path it named.
struct MadeCall {
    Call call;
    int fd;
    std::string path;
    std::size_t bytes = 0;  // taken by a write
};

// The system as the writer sees it in these tests: the system's own calls, all recorded, but
// those the faults name; standard output is kept here rather than written.
struct FakeSystem {
    std::vector<Fault> faults;
    std::map<Call, int> counts;
    std::vector<MadeCall> made;
    std::string standardOutput;
};
FakeSystem fake;

// The fault that this call of `call` shows, if any.
const Fault *faultOfThisCall(Call call) {
    const int nth = ++fake.counts[call];
    for (const Fault &fault : fake.faults) {
        if (fault.call == call && nth >= fault.nth && nth < fault.nth + fault.times) return &fault;
    }
    return nullptr;
}

int failWith(int error) {
    errno = error;
    return -1;
}

int fakeMkstemp(char *pattern) {
    if (const Fault *fault = faultOfThisCall(Call::Mkstemp)) return failWith(fault->error);
    const int fd = ::mkstemp(pattern);
    fake.made.push_back({Call::Mkstemp, fd, pattern});
    return fd;
}

ssize_t fakeWrite(int fd, const void *bytes, size_t count) {
    const Fault *fault = faultOfThisCall(Call::Write);
    if (fault && fault->error == TAKES_NOTHING) return 0;
    if (fault && fault->error != SHORT_WRITE) return failWith(fault->error);
    if (fault) count = std::max<size_t>(1, count / 2);
    ssize_t taken = ssize_t(count);
    if (fd == STDOUT_FILENO) {
        fake.standardOutput.append(static_cast<const char *>(bytes), count);
    } else {
        taken = ::write(fd, bytes, count);
    }
    fake.made.push_back({Call::Write, fd, "", std::size_t(std::max<ssize_t>(taken, 0))});
    return taken;
}

int fakeStat(const char *path, struct stat *info) {
    if (const Fault *fault = faultOfThisCall(Call::Stat)) return failWith(fault->error);
    return ::stat(path, info);
}

int fakeFchown(int fd, uid_t owner, gid_t group) {
    if (const Fault *fault = faultOfThisCall(Call::Fchown)) return failWith(fault->error);
    return ::fchown(fd, owner, group);
}

int fakeFchmod(int fd, mode_t mode) {
    if (const Fault *fault = faultOfThisCall(Call::Fchmod)) return failWith(fault->error);
    return ::fchmod(fd, mode);
}

int fakeFsync(int fd) {
    if (const Fault *fault = faultOfThisCall(Call::Fsync)) return failWith(fault->error);
    fake.made.push_back({Call::Fsync, fd, ""});
    return ::fsync(fd);
}

// Closes the descriptor also when failing, as the system does.
int fakeClose(int fd) {
    const Fault *fault = faultOfThisCall(Call::Close);
    fake.made.push_back({Call::Close, fd, ""});
    const int result = ::close(fd);
    return fault ? failWith(fault->error) : result;
}

int fakeRename(const char *from, const char *to) {
    if (const Fault *fault = faultOfThisCall(Call::Rename)) return failWith(fault->error);
    fake.made.push_back({Call::Rename, -1, from});
    return ::rename(from, to);
}

int fakeUnlink(const char *path) {
    if (const Fault *fault = faultOfThisCall(Call::Unlink)) {
        // ENOENT: the file is gone already, as when another process removed it first.
        if (fault->error == ENOENT) ::unlink(path);
        return failWith(fault->error);
    }
    return ::unlink(path);
}

const WriteCalls FAKE_CALLS{fakeMkstemp, fakeWrite, fakeStat,   fakeFchown, fakeFchmod,
                            fakeFsync,   fakeClose, fakeRename, fakeUnlink};

// A folder holding an object of mode 0640 that the write replaces, beside which it writes a new
// picture; the object also goes to standard output, which is written after both files.
struct ObjectAndPicture {
    std::string folder;
    std::string object = folder + "/object.lwo";
    std::string picture = folder + "/picture.svg";
    std::vector<OutputFile> outputs{
        {object, "new object"}, {picture, "new picture"}, {STANDARD_OUTPUT, "object to stdout"}};

    explicit ObjectAndPicture(const std::string &test) : folder(freshFolder(test)) {
        writeFile(object, std::string("old object"));
        fs::permissions(object,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
};

// Writes the outputs of `files` through the fake system with `faults`; the error, or "" when
// all went well.
std::string writeWithFaults(const ObjectAndPicture &files, const std::vector<Fault> &faults) {
    fake = FakeSystem{faults, {}, {}, {}};
    try {
        writeOutputs(files.outputs, FAKE_CALLS);
    } catch (const ToolError &error) {
        EXPECT_EQ(error.code(), ExitCode::BadFile);
        return error.what();
    }
    return "";
}

TEST(WriteOutputs, EachFailingCallLeavesTheTargetsAndNoTemporaryFile) {
    const struct {
        const char *name;
        std::vector<Fault> faults;
        // OBJ and PIC stand for the object and the picture; TEMP for a temporary file left
        // behind, the one new file in the folder
        std::string error;
        bool standardOutputWritten = false;  // before the failure
        bool objectWritten = false;          // renamed into place before the failure
    } cases[] = {
        {"creating the object's temporary file",
         {{Call::Mkstemp, 1, EACCES}},
         "OBJ: cannot create a file in its folder: Permission denied"},
        {"creating the picture's temporary file",
         {{Call::Mkstemp, 2, EMFILE}},
         "PIC: cannot create a file in its folder: Too many open files"},
        {"writing the object on a full disk",
         {{Call::Write, 1, ENOSPC}},
         "OBJ: cannot write: No space left on device"},
        {"writing the picture", {{Call::Write, 2, EIO}}, "PIC: cannot write: Input/output error"},
        {"writing the rest after a short write",
         {{Call::Write, 1, SHORT_WRITE}, {Call::Write, 2, ENOSPC}},
         "OBJ: cannot write: No space left on device"},
        {"a write that takes nothing",
         {{Call::Write, 1, TAKES_NOTHING}},
         "OBJ: cannot write: the system took none of the bytes"},
        {"writing standard output",
         {{Call::Write, 3, EPIPE}},
         "standard output: cannot write: Broken pipe"},
        {"reading the object's mode",
         {{Call::Stat, 1, EACCES}},
         "OBJ: cannot read the permissions of the file: Permission denied"},
        {"setting the object's mode",
         {{Call::Fchmod, 1, EPERM}},
         "OBJ: cannot set permissions: Operation not permitted"},
        {"setting the new picture's mode",
         {{Call::Fchmod, 2, EROFS}},
         "PIC: cannot set permissions: Read-only file system"},
        {"fsync of the object",
         {{Call::Fsync, 1, EIO}},
         "OBJ: cannot write it to the disk: Input/output error"},
        {"fsync of the picture",
         {{Call::Fsync, 2, ENOSPC}},
         "PIC: cannot write it to the disk: No space left on device"},
        {"closing the object", {{Call::Close, 1, EIO}}, "OBJ: cannot write: Input/output error"},
        {"closing the picture",
         {{Call::Close, 2, EDQUOT}},
         "PIC: cannot write: Disk quota exceeded"},
        {"renaming the object",
         {{Call::Rename, 1, EXDEV}},
         "OBJ: cannot write: Invalid cross-device link",
         true},
        {"renaming the picture after the object",
         {{Call::Rename, 2, EACCES}},
         "PIC: cannot write: Permission denied; OBJ written already",
         true,
         true},
        {"removing a temporary file after a failed write",
         {{Call::Write, 2, ENOSPC}, {Call::Unlink, 1, EACCES}},
         "PIC: cannot write: No space left on device; the temporary file TEMP is left behind: "
         "cannot remove it: Permission denied"},
        {"a temporary file gone before it is removed",
         {{Call::Write, 2, ENOSPC}, {Call::Unlink, 1, ENOENT}},
         "PIC: cannot write: No space left on device"},
        {"removing a temporary file after a failed rename",
         {{Call::Rename, 1, EXDEV}, {Call::Unlink, 1, EBUSY}},
         "OBJ: cannot write: Invalid cross-device link; the temporary file TEMP is left behind: "
         "cannot remove it: Device or resource busy",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjectAndPicture files("file_io_failing_call");
        auto before = snapshot(files.folder);
        const std::string error = writeWithFaults(files, c.faults);

        auto after = snapshot(files.folder);
        std::string left;  // a temporary file the writer could not remove
        for (const auto &entry : after) {
            if (!before.contains(entry.first)) left = entry.first;
        }
        std::string expected = c.error;
        for (const auto &[token, text] :
             {std::pair{"OBJ", files.object}, std::pair{"PIC", files.picture},
              std::pair{"TEMP", left}}) {
            if (const auto at = expected.find(token); at != std::string::npos) {
                expected.replace(at, std::string(token).size(), text);
            }
        }
        EXPECT_EQ(error, expected);
        // Only a temporary file the error names as left behind may stay.
        if (c.error.find("TEMP") != std::string::npos) {
            EXPECT_EQ(fs::path(left).parent_path(), files.folder);
            after.erase(left);
        }
        if (c.objectWritten) {
            EXPECT_EQ(fileText(files.object), "new object");
            EXPECT_EQ(after[files.object].substr(0, after[files.object].find(' ')),
                      before[files.object].substr(0, before[files.object].find(' ')))
                << "the written object keeps its mode";
            before.erase(files.object);
            after.erase(files.object);
        }
        EXPECT_EQ(after, before) << "targets as they were, no temporary file";
        EXPECT_EQ(fake.standardOutput, c.standardOutputWritten ? "object to stdout" : "");
    }
}

TEST(WriteOutputs, ShortInterruptedOrPartlyRefusedCallsStillWriteEverything) {
    const struct {
        const char *name;
        std::vector<Fault> faults;
    } cases[] = {
        {"every write short", {{Call::Write, 1, SHORT_WRITE, 1000}}},
        {"writes interrupted", {{Call::Write, 1, EINTR, 3}, {Call::Write, 5, EINTR}}},
        {"fsync interrupted", {{Call::Fsync, 1, EINTR}, {Call::Fsync, 3, EINTR}}},
        {"close interrupted after the fsync", {{Call::Close, 1, EINTR}}},
        {"giving the file its owner refused", {{Call::Fchown, 1, EPERM, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjectAndPicture files("file_io_calls_that_recover");
        const auto before = snapshot(files.folder);
        EXPECT_EQ(writeWithFaults(files, c.faults), "");
        EXPECT_EQ(fileText(files.object), "new object");
        EXPECT_EQ(fileText(files.picture), "new picture");
        EXPECT_EQ(fake.standardOutput, "object to stdout");
        EXPECT_EQ(fs::status(files.object).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(snapshot(files.folder).size(), before.size() + 1) << "no temporary file";
    }
}

// A rename is safe only when every temporary file is complete on the disk: all of its bytes
// written, fsync after the last of them, closed; only then is standard output written and any
// of them renamed.
TEST(WriteOutputs, EveryFileIsOnTheDiskBeforeAnyRename) {
    const ObjectAndPicture files("file_io_order");
    ASSERT_EQ(writeWithFaults(files, {}), "");
    std::map<std::string, std::size_t> sizes;
    for (const OutputFile &output : files.outputs) {
        if (output.path != STANDARD_OUTPUT) sizes[output.path] = output.bytes().size();
    }

    std::map<int, std::string> open;  // descriptor -> target of its temporary file
    std::map<std::string, std::string> temporaryOf;
    std::map<std::string, std::size_t> written;
    std::set<std::string> synced, closed, renamed;
    for (const MadeCall &call : fake.made) {
        const std::string target = open.contains(call.fd) ? open[call.fd] : "";
        switch (call.call) {
            case Call::Mkstemp:
                for (const auto &[path, size] : sizes) {
                    if (call.path.starts_with(files.folder + "/." +
                                              fs::path(path).filename().string())) {
                        open[call.fd] = path;
                        temporaryOf[path] = call.path;
                    }
                }
                break;
            case Call::Write:
                if (call.fd == STDOUT_FILENO) {
                    EXPECT_EQ(closed.size(), sizes.size())
                        << "standard output written before every file was complete";
                    break;
                }
                EXPECT_FALSE(synced.contains(target)) << target << ": written after its fsync";
                written[target] += call.bytes;
                break;
            case Call::Fsync:
                EXPECT_EQ(written[target], sizes.at(target))
                    << target << ": fsync before all bytes";
                synced.insert(target);
                break;
            case Call::Close:
                EXPECT_TRUE(synced.contains(target)) << target << ": closed without an fsync";
                closed.insert(target);
                open.erase(call.fd);
                break;
            case Call::Rename:
                EXPECT_EQ(closed.size(), sizes.size())
                    << call.path << ": renamed before every file was complete";
                renamed.insert(call.path);
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(renamed,
              (std::set<std::string>{temporaryOf[files.object], temporaryOf[files.picture]}));
}

// An output made as it is written: appended in pieces of every size around the block, it arrives
// in order, in full blocks but the last, and the same as when kept whole.
TEST(OutputStream, HandsOnFullBlocksInOrderAndTheRestAtTheEnd) {
    constexpr std::size_t BLOCK = 7;
    const std::vector<std::size_t> pieces[] = {
        {}, {3}, {7}, {6, 1, 1}, {0, 20}, {1, 7, 14, 2, 13}, {15, 0, 6},
    };
    for (const auto &sizes : pieces) {
        std::string expected;
        std::vector<std::string> blocks;
        OutputStream streamed([&](std::string_view block) { blocks.emplace_back(block); }, BLOCK);
        OutputStream kept;
        char next = 'a';
        for (std::size_t size : sizes) {
            std::string piece;
            for (std::size_t k = 0; k < size; ++k)
                piece += next = next == 'z' ? 'a' : char(next + 1);
            expected += piece;
            streamed.append(piece);
            kept.append(piece);
            EXPECT_EQ(streamed.size(), expected.size());
        }
        streamed.finish();
        std::string joined;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            EXPECT_TRUE(b + 1 == blocks.size() ? !blocks[b].empty() && blocks[b].size() <= BLOCK
                                               : blocks[b].size() == BLOCK)
                << "block " << b << " of " << blocks.size() << ": " << blocks[b].size() << " bytes";
            joined += blocks[b];
        }
        EXPECT_EQ(joined, expected);
        EXPECT_EQ(kept.take(), expected);
    }
}

// Bytes as an object writer makes them: three and a half blocks, in pieces.
std::string encodedObject() {
    std::string text;
    for (std::size_t k = 0; text.size() < 7 * OutputStream::BLOCK / 2; ++k) {
        text += "f " + std::to_string(k) + " " + std::to_string(k + 1) + " 0\n";
    }
    return text;
}

// An encoder of encodedObject that, after its first `failAfter` bytes, fails as a writer that
// cannot store the edit does, or as one that runs out of memory.
OutputEncoder objectEncoder(std::size_t failAfter, bool outOfMemory) {
    return [failAfter, outOfMemory](OutputStream &out) {
        const std::string text = encodedObject();
        for (std::size_t at = 0; at < text.size(); at += 1000) {
            if (at >= failAfter && outOfMemory) throw std::bad_alloc();
            if (at >= failAfter) {
                throw ToolError(ExitCode::BadFile, "cannot write the edited object: refused");
            }
            out.append(std::string_view(text).substr(at, 1000));
        }
    };
}

TEST(WriteOutputs, AnEncodedObjectGoesToItsFileAsItIsMadeAndAFailureLeavesNothing) {
    const std::string text = encodedObject();
    const struct {
        const char *name;
        std::vector<Fault> faults;
        std::size_t failAfter = SIZE_MAX;  // bytes the encoder makes before it refuses
        bool toStandardOutput = false;
        std::string error;         // "" when written; OBJ stands for the object's path
        bool outOfMemory = false;  // the writer fails for want of memory rather than refusing
    } cases[] = {
        {"written", {}, SIZE_MAX, false, ""},
        {"written to standard output", {}, SIZE_MAX, true, ""},
        {"the writer refuses after two blocks",
         {},
         2 * OutputStream::BLOCK + 500,
         false,
         "cannot write the edited object: refused"},
        {"the writer refuses before standard output sees a byte",
         {},
         2 * OutputStream::BLOCK + 500,
         true,
         "cannot write the edited object: refused"},
        {"the disk fills at the second block",
         {{Call::Write, 3, ENOSPC}},
         SIZE_MAX,
         false,
         "OBJ: cannot write: No space left on device"},
        {"the writer runs out of memory after two blocks",
         {},
         2 * OutputStream::BLOCK + 500,
         false,
         "out of memory",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = freshFolder("file_io_encoded");
        const std::string object = folder + "/object.obj";
        const std::string picture = folder + "/picture.svg";
        writeFile(object, std::string("old object"));
        const auto before = snapshot(folder);
        fake = FakeSystem{c.faults, {}, {}, {}};
        std::size_t writesBeforeTheEnd = 0;  // of the object, made while it was still being encoded
        const OutputEncoder encode = objectEncoder(c.failAfter, c.outOfMemory);
        const std::vector<OutputFile> outputs{
            {picture, "picture"},
            {c.toStandardOutput ? STANDARD_OUTPUT : object, OutputEncoder([&](OutputStream &out) {
                 encode(out);
                 writesBeforeTheEnd = fake.counts[Call::Write];
             })}};
        std::string error;
        try {
            writeOutputs(outputs, FAKE_CALLS);
        } catch (const ToolError &refused) {
            error = refused.what();
        } catch (const std::bad_alloc &) {
            error = "out of memory";
        }
        if (const auto at = c.error.find("OBJ"); at != std::string::npos) {
            EXPECT_EQ(error, std::string(c.error).replace(at, 3, object));
        } else {
            EXPECT_EQ(error, c.error);
        }
        if (!c.error.empty()) {
            EXPECT_TRUE(snapshot(folder) == before) << "targets as they were, no temporary file";
            EXPECT_EQ(fake.standardOutput, "");
            continue;
        }
        if (c.toStandardOutput) {
            EXPECT_EQ(fake.standardOutput, text);
            EXPECT_EQ(fileText(object), "old object");
        } else {
            EXPECT_EQ(fileText(object), text);
            // The picture's one write, then the object's first blocks.
            EXPECT_EQ(writesBeforeTheEnd, 4u) << "the object was held whole before it was written";
        }
        EXPECT_EQ(fileText(picture), "picture");
    }
}

// Two and a half read blocks of text whose every byte depends on its place.
std::string inputText() {
    std::string text;
    for (std::size_t k = 0; text.size() < 5 * (std::size_t{1} << 20) / 2; ++k) {
        text += "v " + std::to_string(k) + " " + std::to_string(k % 7) + " 0\n";
    }
    return text;
}

// The pieces a writer copies: across block ends, empty ones, and the very end.
const std::pair<std::size_t, std::size_t> COPIED_PIECES[] = {
    {0, 10}, {10, 10}, {500, (1 << 20) + 3}, {(1 << 20) + 3, (2 << 20) - 1}, {(2 << 20) + 5, 0},
};

// Copies COPIED_PIECES of `input` (a 0 end: to the end) and finishes; the bytes, or the error.
std::string copiedPieces(InputCopy input) {
    std::string copied;
    try {
        OutputStream out([&](std::string_view block) { copied.append(block); }, 4093);
        for (auto [from, to] : COPIED_PIECES) input.copy(from, to ? to : input.size(), out);
        input.finish();
        out.finish();
    } catch (const ToolError &error) {
        EXPECT_EQ(error.code(), ExitCode::BadFile);
        return std::string("error: ") + error.what();
    }
    return copied;
}

TEST(InputFile, ReadAgainItGivesThePiecesAsReadAndRefusesAFileThatChanged) {
    const std::string text = inputText();
    std::string expected;
    for (auto [from, to] : COPIED_PIECES)
        expected += text.substr(from, (to ? to : text.size()) - from);
    ASSERT_EQ(copiedPieces(InputCopy(text)), expected);

    const std::string folder = freshFolder("input_file");
    const std::string path = folder + "/object.obj";
    const std::string refused = "error: " + path +
                                ": changed while the tool was editing it; not writing an object of "
                                "two versions of it";
    std::string edited = text;
    edited[(3 << 20) / 2] = 'x';
    const struct {
        const char *name;
        std::function<void()> change;  // made between the reading and the copying
        std::string copied;
    } cases[] = {
        {"left alone", [] {}, expected},
        {"replaced by another file of that name",
         [&] {
             writeFile(folder + "/other", edited);
             fs::rename(folder + "/other", path);
         },
         expected},
        {"a byte changed in place", [&] { writeFile(path, edited); }, refused},
        {"its last byte changed", [&] { writeFile(path, text.substr(0, text.size() - 1) + "x"); },
         refused},
        {"cut short", [&] { fs::resize_file(path, 1 << 20); }, refused},
        {"grown", [&] { writeFile(path, text + "v 1 2 3\n"); }, refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, text);
        InputFile input(path);
        ASSERT_TRUE(input.rereadable());
        const std::vector<std::uint8_t> bytes = input.takeBytes();
        EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == text);
        c.change();
        EXPECT_EQ(copiedPieces(InputCopy(input)), c.copied);
        EXPECT_EQ(InputCopy(input).piece(10, 25), text.substr(10, 15));
    }

    // Pieces out of the order of the file are a writer's fault, not the file's.
    writeFile(path, text);
    InputFile input(path);
    InputCopy copy(input);
    OutputStream out;
    copy.copy(100, 200, out);
    EXPECT_THROW(copy.copy(150, 300, out), std::logic_error);
    EXPECT_THROW(copy.copy(300, text.size() + 1, out), std::logic_error);
}

TEST(InputFile, APipeIsReadWholeAndCannotBeReadAgain) {
    const std::string folder = freshFolder("input_pipe");
    const std::string path = folder + "/pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string text = inputText();
    std::jthread writer([&] { writeFile(path, text); });
    InputFile input(path);
    writer.join();
    EXPECT_FALSE(input.rereadable());
    const std::vector<std::uint8_t> bytes = input.takeBytes();
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == text);
    EXPECT_THROW(InputCopy{input}, std::logic_error);
}

// An OBJ object lets its text go once read, and its writer reads the file again: the object
// written is the one its held text gives, and a file changed in the meantime is refused.
TEST(ObjectFile, AnObjObjectIsWrittenFromItsFileReadAgainUnlessTheFileChanged) {
    const std::string text =
        "# a square of two triangles with a seam\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\nf 1/1 2/2 3/3\nf 1/5 3/3 4/4\n";
    const std::string path = freshFolder("object_file_again") + "/square.obj";
    const auto encode = [](const ObjectFile &file, const Mesh &edited) {
        OutputStream out;
        encodeObjectFile(file, edited, out);
        return out.take();
    };
    writeFile(path, text);
    const ObjectFile file = readObjectFile(path, std::nullopt);
    EXPECT_TRUE(std::get<ObjObject>(file.contents).bytes.empty()) << "the text is held";
    const Mesh edited = runModule(file.mesh()).mesh;
    ASSERT_NE(edited.polygons, file.mesh().polygons) << "nothing was spun";
    const std::string expected = writeObj(readObj(text), edited);
    EXPECT_EQ(encode(file, edited), expected);

    std::string changed = text;
    changed[changed.find("v 1 1 0")] = 'w';
    writeFile(path, changed);
    try {
        encode(file, edited);
        ADD_FAILURE() << "written from a file that changed";
    } catch (const ToolError &error) {
        EXPECT_EQ(error.what(), path +
                                    ": changed while the tool was editing it; not writing an "
                                    "object of two versions of it");
    }
}

}  // namespace
}  // namespace tolvanex
