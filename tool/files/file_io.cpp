#include "tool/files/file_io.h"

#include "tool/errors.h"
#include "tool/files/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

#include <xxhash.h>

namespace tolvanex {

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

// The system's reason for the failure of the last call.
std::string reason() { return std::strerror(errno); }

// Writes all of `data` to `fd`, again after an interrupted or a short write. Empty when all of
// it went, else why not.
std::string writeAll(const WriteCalls &calls, int fd, std::string_view data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = calls.write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return reason();
        // A write that takes nothing and names no error would be tried for ever.
        if (n == 0) return "the system took none of the bytes";
        written += std::size_t(n);
    }
    return "";
}

// fsync, again when interrupted: the bytes are on the disk before the file is renamed into place.
bool syncToDisk(const WriteCalls &calls, int fd) {
    int result = 0;
    do result = calls.fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// Removes a temporary file. Empty when it is gone, else the words that tell the user which file
// is left behind and why.
std::string removeTemporary(const WriteCalls &calls, const std::string &temporary) {
    const auto held = holdTemporaryFiles();
    if (calls.unlink(temporary.c_str()) == 0 || errno == ENOENT) {
        unlistTemporaryFile(temporary);
        return "";
    }
    return "; the temporary file " + temporary + " is left behind: cannot remove it: " + reason();
}

// A complete temporary file beside its target, waiting to be renamed over it.
struct StagedFile {
    std::string path;  // as the user named it, for messages
    std::string target;
    std::string temporary;
};

// Gives the temporary file the mode of the file it replaces, and its owner and group where the
// process may (root may; another user may keep the group if it belongs to it); a new file gets
// what the umask leaves of 0666, as a file the shell creates. Empty when done, else what failed.
std::string takeOverAttributes(const WriteCalls &calls, int fd, const std::string &target) {
    struct stat existing {};
    if (calls.stat(target.c_str(), &existing) != 0) {
        // Only a file that is not there yet gets a mode of its own: a file whose mode cannot be
        // read is not replaced by one of another mode.
        if (errno != ENOENT) return "cannot read the permissions of the file: " + reason();
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (calls.fchmod(fd, 0666 & ~mask) != 0) return "cannot set permissions: " + reason();
        return "";
    }
    if (calls.fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        // Not allowed to give the file away: keep at least the group, if that is allowed.
        static_cast<void>(calls.fchown(fd, uid_t(-1), existing.st_gid));
    }
    // After the change of owner, which clears the set-user-ID and set-group-ID bits.
    if (calls.fchmod(fd, existing.st_mode & 07777) != 0)
        return "cannot set permissions: " + reason();
    return "";
}

// A write to a temporary file that failed, with the system's reason.
struct WriteFailure {
    std::string why;
};

// Writes the output's bytes to `fd`: those made already at once, an encoder's in blocks as it
// makes them. Throws WriteFailure for a write the system refused, and whatever the encoder throws.
void fill(const WriteCalls &calls, int fd, const OutputData &data) {
    const auto writeOrThrow = [&](std::string_view bytes) {
        if (std::string why = writeAll(calls, fd, bytes); !why.empty()) {
            throw WriteFailure{std::move(why)};
        }
    };
    if (const auto *encoder = std::get_if<OutputEncoder>(&data)) {
        OutputStream out(writeOrThrow);
        (*encoder)(out);
        out.finish();
        return;
    }
    writeOrThrow(std::get<std::string>(data));
}

StagedFile stage(const WriteCalls &calls, const std::string &path, const OutputData &data) {
    StagedFile staged{path, replaceableFile(path), ""};
    const std::filesystem::path target(staged.target);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    staged.temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // Listed as it is made, so that an interrupt from now on removes it.
    int fd = -1;
    {
        const auto held = holdTemporaryFiles();
        fd = calls.mkstemp(staged.temporary.data());
        if (fd >= 0) listTemporaryFile(staged.temporary);
    }
    if (fd < 0) fail(path, "cannot create a file in its folder", errno);

    // Closes and removes the temporary file; the words that name it if it is left behind.
    const auto closeAndRemove = [&] {
        calls.close(fd);
        return removeTemporary(calls, staged.temporary);
    };
    // Closes and removes the temporary file, and ends the run with `problem`.
    const auto abandon = [&](const std::string &problem) {
        fail(path, problem + closeAndRemove());
    };
    try {
        fill(calls, fd, data);
    } catch (const WriteFailure &failure) {
        abandon("cannot write: " + failure.why);
    } catch (const ToolError &error) {
        // The writer refused the object: its reason, and any temporary file left behind.
        throw ToolError(error.code(), error.what() + closeAndRemove());
    } catch (...) {
        closeAndRemove();
        throw;
    }
    // After writing, which clears the set-user-ID and set-group-ID bits of a user's file.
    if (const std::string why = takeOverAttributes(calls, fd, staged.target); !why.empty()) {
        abandon(why);
    }
    if (!syncToDisk(calls, fd)) abandon("cannot write it to the disk: " + reason());
    // A failed close may have lost bytes on their way to the file (as a network file system
    // tells only then); one interrupted after the fsync has lost nothing, and on Linux the
    // descriptor is closed either way.
    if (calls.close(fd) != 0 && errno != EINTR) {
        const std::string why = reason();
        fail(path, "cannot write: " + why + removeTemporary(calls, staged.temporary));
    }
    return staged;
}

// Holds back SIGPIPE (a reader of standard output that went away) in the writing thread, to
// which the system sends it, while temporary files exist: writing to a closed pipe then fails
// with EPIPE, and the temporary files are removed. An interrupt, termination or hang-up is
// watched for by its own thread (interrupts.h), which removes them itself.
class EndingSignalsHeldBack {
public:
    EndingSignalsHeldBack() {
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, SIGPIPE);
        ::sigprocmask(SIG_BLOCK, &ending, &previous_);
    }
    ~EndingSignalsHeldBack() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeldBack(const EndingSignalsHeldBack &) = delete;
    EndingSignalsHeldBack &operator=(const EndingSignalsHeldBack &) = delete;

private:
    sigset_t previous_;
};

}  // namespace

std::string_view OutputFile::bytes() const { return std::get<std::string>(data); }

const WriteCalls SYSTEM_WRITE_CALLS{::mkstemp, ::write, ::stat,   ::fchown, ::fchmod,
                                    ::fsync,   ::close, ::rename, ::unlink};

namespace {

// Reads up to `count` bytes at `offset`, again after an interrupted or a short read: fewer only
// at the end of the file. -1 with errno set when the system refuses.
ssize_t readAt(int fd, char *into, std::size_t count, std::size_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, into + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

constexpr std::size_t READ_BLOCK = std::size_t{1} << 20;

void freeChecksum(XXH3_state_s *state) { XXH3_freeState(state); }

}  // namespace

void InputFile::Descriptor::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

InputFile::InputFile(const std::string &path) : path_(nameOfInput(path)) {
    const bool standardInput = path == STANDARD_INPUT;
    // Standard input through a descriptor of its own, so that closing it leaves fd 0 alone.
    fd_ = Descriptor(standardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                   : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd_.fd < 0) fail(path_, "cannot read", errno);
    struct stat info {};
    if (::fstat(fd_.fd, &info) != 0) fail(path_, "cannot read", errno);
    if (S_ISDIR(info.st_mode)) fail(path_, "cannot read: is a folder");
    // Standard input that is a file may stand anywhere in it, where a read again from its start
    // would find other bytes: it is read once, from where it stands, as a pipe is.
    const bool rereadable = S_ISREG(info.st_mode) && !standardInput;
    // Straight into a buffer of the file's size where the size is known, so that a large object
    // is not copied as the buffer grows; then in blocks whatever is left (a file that grew, or a
    // pipe, whose size is unknown).
    bytes_.resize(rereadable ? std::size_t(info.st_size) : 0);
    std::size_t filled = 0;
    std::array<std::uint8_t, 1 << 16> block;
    for (;;) {
        // Into the buffer while it has room, then through a block, so that the buffer is not
        // grown only to find the end of the file.
        const bool intoBuffer = filled < bytes_.size();
        std::uint8_t *into = intoBuffer ? bytes_.data() + filled : block.data();
        const std::size_t room = intoBuffer ? bytes_.size() - filled : block.size();
        const ssize_t n = ::read(fd_.fd, into, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(path_, "cannot read", errno);
        if (n == 0) break;
        if (!intoBuffer) bytes_.insert(bytes_.end(), block.data(), block.data() + n);
        filled += std::size_t(n);
    }
    // A file that shrank while it was read.
    bytes_.resize(filled);
    size_ = filled;
    if (!rereadable) {
        fd_.close();
        return;
    }
    const XXH128_hash_t sum = XXH3_128bits(bytes_.data(), bytes_.size());
    checksum_[0] = sum.low64;
    checksum_[1] = sum.high64;
}

InputCopy::InputCopy(const InputFile &file)
    : file_(&file), size_(file.size_), checksum_(XXH3_createState(), freeChecksum) {
    if (!file.rereadable()) {
        throw std::logic_error(file.path_ + ": the file cannot be read again");
    }
    if (!checksum_) throw std::bad_alloc();
    XXH3_128bits_reset(checksum_.get());
    block_.reserve(READ_BLOCK);
}

void InputCopy::readBlock() {
    blockAt_ += block_.size();
    block_.resize(READ_BLOCK);
    const ssize_t n = readAt(file_->fd_.fd, block_.data(), block_.size(), blockAt_);
    if (n < 0) fail(file_->path_, "cannot read it again", errno);
    block_.resize(std::size_t(n));
    XXH3_128bits_update(checksum_.get(), block_.data(), block_.size());
}

void InputCopy::copy(std::size_t from, std::size_t to, OutputStream &out) {
    if (from < copied_ || to < from || to > size_) {
        throw std::logic_error("copy of bytes " + std::to_string(from) + " to " +
                               std::to_string(to) + " after " + std::to_string(copied_) + " of " +
                               std::to_string(size_));
    }
    copied_ = to;
    if (!file_) {
        out.append(held_.substr(from, to - from));
        return;
    }
    while (from < to) {
        while (blockAt_ + block_.size() <= from) {
            readBlock();
            if (block_.empty()) changed();  // ended before the size it had
        }
        const std::size_t end = std::min(to, blockAt_ + block_.size());
        out.append(std::string_view(block_.data() + (from - blockAt_), end - from));
        from = end;
    }
}

std::string InputCopy::piece(std::size_t from, std::size_t to) const {
    to = std::min(to, size_);
    if (from >= to) return "";
    if (!file_) return std::string(held_.substr(from, to - from));
    std::string bytes(to - from, '\0');
    const ssize_t n = readAt(file_->fd_.fd, bytes.data(), bytes.size(), from);
    if (n < 0) fail(file_->path_, "cannot read it again", errno);
    bytes.resize(std::size_t(n));
    return bytes;
}

void InputCopy::finish() {
    if (!file_) return;
    do readBlock();
    while (!block_.empty());
    const XXH128_hash_t sum = XXH3_128bits_digest(checksum_.get());
    if (blockAt_ != size_ || sum.low64 != file_->checksum_[0] ||
        sum.high64 != file_->checksum_[1]) {
        changed();
    }
}

void InputCopy::changed() const {
    fail(file_->path_,
         "changed while the tool was editing it; not writing an object of two "
         "versions of it");
}

bool samePath(const std::string &a, const std::string &b) {
    std::error_code error;
    const auto canonicalA = std::filesystem::weakly_canonical(a, error);
    if (error) return a == b;
    const auto canonicalB = std::filesystem::weakly_canonical(b, error);
    return error ? a == b : canonicalA == canonicalB;
}

std::string replaceableFile(const std::string &path, const std::string &nameInFolder) {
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
    // A folder is most likely where the user meant the file to go.
    if (S_ISDIR(entry.st_mode)) {
        fail(path,
             leadsTo + "a folder; name a file in it" +
                 (nameInFolder.empty()
                      ? std::string()
                      : ", such as " + (std::filesystem::path(path) / nameInFolder).string()));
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

void writeOutputs(const std::vector<OutputFile> &outputs, const WriteCalls &calls) {
    const EndingSignalsHeldBack heldBack;
    std::vector<StagedFile> staged;
    staged.reserve(outputs.size());  // so that a staged file is always listed for removal
    // Removes the temporary files from the `first` on; the words that name any left behind.
    const auto removeTemporaries = [&](std::size_t first) {
        std::string left;
        for (std::size_t k = first; k < staged.size(); ++k) {
            left += removeTemporary(calls, staged[k].temporary);
        }
        return left;
    };
    try {
        for (const OutputFile &output : outputs) {
            if (output.path != STANDARD_OUTPUT) {
                staged.push_back(stage(calls, output.path, output.data));
            }
        }
        for (const OutputFile &output : outputs) {
            if (output.path != STANDARD_OUTPUT) continue;
            // Made whole before its first byte goes out: standard output cannot be taken back.
            const auto *encoder = std::get_if<OutputEncoder>(&output.data);
            std::string made;
            if (encoder) {
                OutputStream kept;
                (*encoder)(kept);
                made = kept.take();
            }
            const std::string why =
                writeAll(calls, STDOUT_FILENO, encoder ? std::string_view(made) : output.bytes());
            if (!why.empty()) fail("standard output", "cannot write: " + why);
        }
    } catch (const ToolError &error) {
        const std::string left = removeTemporaries(0);
        if (left.empty()) throw;
        throw ToolError(error.code(), error.what() + left);
    } catch (...) {
        // Memory that ran out counts as much as a refusal: no temporary file stays behind.
        removeTemporaries(0);
        throw;
    }
    // All renames under one hold: an interrupt waits for the last, so that every target is
    // either as it was or complete.
    const auto held = holdTemporaryFiles();
    for (std::size_t k = 0; k < staged.size(); ++k) {
        if (calls.rename(staged[k].temporary.c_str(), staged[k].target.c_str()) == 0) {
            unlistTemporaryFile(staged[k].temporary);
            continue;
        }
        const std::string why = reason();
        std::string written;
        for (std::size_t done = 0; done < k; ++done) {
            written += (written.empty() ? "; " : ", ") + staged[done].path;
        }
        if (!written.empty()) written += " written already";
        const std::string left = removeTemporaries(k);
        fail(staged[k].path, "cannot write: " + why + written + left);
    }
}

}  // namespace tolvanex
