#include "standin/tool/file_io.h"

#include "standin/tool/errors.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace standin::tool {

namespace {

[[noreturn]] void fail(const std::string &path, const std::string &what) {
    throw ToolError(ExitCode::BadFile, path + ": " + what);
}

[[noreturn]] void fail(const std::string &path, const std::string &what, int error) {
    fail(path, what + ": " + std::strerror(error));
}

const char *kindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Writes all of `data` to `fd`; false with errno set when the system refuses.
bool writeAll(int fd, const std::string &data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        written += std::size_t(n);
    }
    return true;
}

// A complete temporary file beside its target, waiting to be renamed over it.
struct StagedFile {
    std::string path;  // as the user named it, for messages
    std::string target;
    std::string temporary;
};

// Gives the temporary file the mode of the file it replaces, and its owner and group where the
// process may (root may; another user may keep the group if it belongs to it); a new file gets
// what the umask leaves of 0666, as a file the shell creates.
bool takeOverAttributes(int fd, const std::string &target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(fd, 0666 & ~mask) == 0;
    }
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        // Not allowed to give the file away: keep at least the group, if that is allowed.
        static_cast<void>(::fchown(fd, uid_t(-1), existing.st_gid));
    }
    // After the change of owner, which clears the set-user-ID and set-group-ID bits.
    return ::fchmod(fd, existing.st_mode & 07777) == 0;
}

StagedFile stage(const std::string &path, const std::string &data) {
    StagedFile staged{path, replaceableFile(path), ""};
    const std::filesystem::path target(staged.target);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    staged.temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(staged.temporary.data());
    if (fd < 0) fail(path, "cannot create a file in its folder", errno);

    const auto abandon = [&](const char *what) {
        const int error = errno;
        ::close(fd);
        ::unlink(staged.temporary.c_str());
        fail(path, what, error);
    };
    if (!writeAll(fd, data)) abandon("cannot write");
    // After writing, which clears the set-user-ID and set-group-ID bits of a user's file.
    if (!takeOverAttributes(fd, staged.target)) abandon("cannot set permissions");
    if (::fsync(fd) != 0) abandon("cannot write");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(staged.temporary.c_str());
        fail(path, "cannot write", error);
    }
    return staged;
}

// Holds back the signals that end the process (an interrupt, a hang-up, a reader of standard
// output that went away) while temporary files exist, so that they are removed or renamed
// first; a signal that came in the meantime ends the process when the mask is restored. With
// SIGPIPE held back, writing to a closed pipe fails with EPIPE instead.
class EndingSignalsHeldBack {
public:
    EndingSignalsHeldBack() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&ending, signal);
        ::sigprocmask(SIG_BLOCK, &ending, &previous_);
    }
    ~EndingSignalsHeldBack() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeldBack(const EndingSignalsHeldBack &) = delete;
    EndingSignalsHeldBack &operator=(const EndingSignalsHeldBack &) = delete;

private:
    sigset_t previous_;
};

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::string &path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) fail(path, "cannot read: is a folder");
    std::ifstream file(path, std::ios::binary);
    if (!file) fail(path, "cannot read", errno);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    if (file.bad()) fail(path, "cannot read", errno);
    return bytes;
}

std::string replaceableFile(const std::string &path) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT) return path;  // a new file; a missing folder shows when writing
        fail(path, "cannot write", errno);
    }
    std::string target = path;
    std::string leadsTo = "is ";
    if (S_ISLNK(entry.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(
            ::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved) {
            if (errno != ENOENT) fail(path, "cannot follow the symbolic link", errno);
            std::string named(PATH_MAX, '\0');
            const ssize_t length = ::readlink(path.c_str(), named.data(), named.size());
            named.resize(length > 0 ? std::size_t(length) : 0);
            fail(path, "is a symbolic link to " + named +
                           ", which does not exist; not writing through it");
        }
        target = resolved.get();
        if (::stat(target.c_str(), &entry) != 0)
            fail(path, "cannot follow the symbolic link", errno);
        leadsTo = "leads to " + target + ", which is ";
    }
    if (!S_ISREG(entry.st_mode)) {
        fail(path, leadsTo + kindOfFile(entry.st_mode) +
                       ", not a regular file; only regular files are replaced (- writes the object "
                       "to standard output)");
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        fail(path, "cannot write", errno);
    }
    if (::geteuid() == 0 && (entry.st_mode & S_IWUSR) == 0) {
        fail(path, "cannot write: the file is read-only (mode " + octal(entry.st_mode) + ")");
    }
    return target;
}

void writeOutputs(const std::vector<OutputFile> &outputs) {
    const EndingSignalsHeldBack heldBack;
    std::vector<StagedFile> staged;
    staged.reserve(outputs.size());  // so that a staged file is always listed for removal
    const auto removeTemporaries = [&] {
        for (const StagedFile &file : staged) ::unlink(file.temporary.c_str());
    };
    try {
        for (const OutputFile &output : outputs) {
            if (output.path != STANDARD_OUTPUT) staged.push_back(stage(output.path, output.data));
        }
        for (const OutputFile &output : outputs) {
            if (output.path == STANDARD_OUTPUT && !writeAll(STDOUT_FILENO, output.data)) {
                fail("standard output", "cannot write", errno);
            }
        }
    } catch (...) {
        // Memory that ran out counts as much as a refusal: no temporary file stays behind.
        removeTemporaries();
        throw;
    }
    for (std::size_t k = 0; k < staged.size(); ++k) {
        if (std::rename(staged[k].temporary.c_str(), staged[k].target.c_str()) == 0) continue;
        const int error = errno;
        std::string written;
        for (std::size_t done = 0; done < k; ++done) {
            written += (written.empty() ? "; " : ", ") + staged[done].path;
        }
        for (std::size_t left = k; left < staged.size(); ++left) {
            ::unlink(staged[left].temporary.c_str());
        }
        fail(staged[k].path, std::string("cannot write: ") + std::strerror(error) +
                                 (written.empty() ? "" : written + " written already"));
    }
}

}  // namespace standin::tool
