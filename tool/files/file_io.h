// Reading an object's file, whole and then again as it is written, and writing the tool's outputs
// so that a failed run changes nothing.
//
// An output replaces a regular file only: a symlink is followed to the file it names (the link
// stays), and a device, FIFO, socket or folder at an output path is refused, as is a file the
// user may not write. `-` names standard output. Each file is first written to a temporary file
// in its target's folder (an object as it is encoded); only when every output is complete are
// they renamed over their targets (as git's lock files and `sed -i` do), so that a failure leaves
// every target as it was.
#ifndef TOLVANEX_TOOL_FILE_IO_H
#define TOLVANEX_TOOL_FILE_IO_H

#include "tool/files/output_stream.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct XXH3_state_s;

namespace tolvanex {

// The output path that names standard output, and the input path that names standard input.
inline const std::string STANDARD_OUTPUT = "-";
inline const std::string STANDARD_INPUT = "-";

// Whether two paths name one file, through links and `..`, whether it exists yet or not; paths
// that cannot be resolved are compared as they are written.
bool samePath(const std::string &a, const std::string &b);

// An input as messages name it: "standard input" for `-`, else its path.
inline std::string nameOfInput(const std::string &path) {
    return path == STANDARD_INPUT ? "standard input" : path;
}

// An object's file, read whole for its reader, and kept open so that its writer can read it
// again, in order, to copy what it keeps of it: its bytes need not then be held while the module
// runs. The file must still hold the bytes first read: a file changed in between is refused, so
// that no output mixes two versions of it.
class InputFile {
public:
    // Opens and reads `path`; STANDARD_INPUT reads standard input, whole, as a pipe is read
    // (it is not read again, even when it is a file). Throws ToolError (bad file) naming the
    // file and the reason.
    explicit InputFile(const std::string &path);

    // The bytes as read; the file keeps only their size and checksum.
    std::vector<std::uint8_t> takeBytes() { return std::move(bytes_); }
    // Whether the file can be read again: a regular file can, a pipe or a device cannot (and is
    // closed once read).
    bool rereadable() const { return fd_.fd >= 0; }

private:
    friend class InputCopy;
    // A descriptor, closed with its owner on every path, errors included.
    struct Descriptor {
        int fd = -1;
        Descriptor() = default;
        explicit Descriptor(int opened) : fd(opened) {}
        Descriptor(Descriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
        Descriptor &operator=(Descriptor &&other) noexcept {
            if (this != &other) {
                close();
                fd = std::exchange(other.fd, -1);
            }
            return *this;
        }
        ~Descriptor() { close(); }
        void close();
    };

    std::string path_;
    Descriptor fd_;
    std::vector<std::uint8_t> bytes_;
    std::size_t size_ = 0;
    std::uint64_t checksum_[2] = {};
};

// Copies pieces of an object's file into its output, in the order of the file: from the bytes
// held, or from the file read again in blocks. Reading it again, it checks at `finish` that the
// file still holds what was read the first time.
class InputCopy {
public:
    explicit InputCopy(std::string_view held) : held_(held), size_(held.size()) {}
    // `file` must be rereadable and outlive the copy.
    explicit InputCopy(const InputFile &file);

    std::size_t size() const { return size_; }
    // Appends bytes [from, to) to `out`; `from` is at or after the end of the piece before.
    // Throws ToolError (bad file) when the file cannot be read or ends early.
    void copy(std::size_t from, std::size_t to, OutputStream &out);
    // Bytes [from, to), anywhere in the file: for a message that quotes or counts lines.
    std::string piece(std::size_t from, std::size_t to) const;
    // Reads the rest of a file read again; throws ToolError (bad file) when it no longer holds
    // the bytes read the first time.
    void finish();

private:
    // Reads the next block of the file into `block_`, adding it to the checksum.
    void readBlock();
    [[noreturn]] void changed() const;

    std::string_view held_;
    const InputFile *file_ = nullptr;
    std::size_t size_ = 0;
    std::size_t copied_ = 0;  // where the next piece may begin
    std::vector<char> block_;
    std::size_t blockAt_ = 0;  // the offset in the file of block_'s first byte
    std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s *)> checksum_{nullptr, nullptr};
};

// The file that writing to `path` replaces: `path` itself when nothing is there yet or it is a
// regular file, the file its symlinks lead to when it is a link. Throws ToolError (bad file)
// naming `path` when writing there would harm or cannot succeed:
// - a symlink that leads nowhere (a missing file, a loop), as `cp` refuses to write through one;
// - anything but a regular file: a folder (the error asks for a file in it, such as
//   `path`/`nameInFolder` where a name is given), device, FIFO or socket (the error points to -);
// - a file the user may not write: the system's answer for the process's effective user, and,
//   for root (whom the system lets write anything), a file without its owner's write permission,
//   which is how a file is marked read-only.
std::string replaceableFile(const std::string &path, const std::string &nameInFolder = {});

// The system calls by which `writeOutputs` makes, fills, hands over and removes its temporary
// files, and writes standard output. The tool passes the system's own; a test passes others to
// make each call fail in turn and see that every failure is caught.
struct WriteCalls {
    int (*mkstemp)(char *pattern);
    ssize_t (*write)(int fd, const void *bytes, size_t count);
    int (*stat)(const char *path, struct stat *info);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
};

// The system's own calls.
extern const WriteCalls SYSTEM_WRITE_CALLS;

// A writer that makes an output's bytes as they are written: into its temporary file, in blocks,
// so that a large object is never held whole. It may throw; the temporary file then goes.
using OutputEncoder = std::function<void(OutputStream &out)>;

// What an output holds: text made already (a picture), written as it is, or the writer that
// makes it.
using OutputData = std::variant<std::string, OutputEncoder>;

struct OutputFile {
    std::string path;  // STANDARD_OUTPUT for standard output
    OutputData data;

    // The bytes to write of an output made already.
    std::string_view bytes() const;
};

// Writes every output or none. Each file output goes to a temporary file beside the file that
// `replaceableFile` names, an encoder's as it makes it; standard output is written once every
// temporary file is complete (an encoder's output for it is made whole first, so that a writer
// that fails leaves nothing on standard output);
// then the temporary files are renamed over their targets. A replaced file keeps its mode, and
// its owner and group where the process may give them; a new file gets 0666 less the umask.
// On any failure the temporary files are removed and ToolError (bad file) names the path and
// the reason; only a rename that fails after an earlier one succeeded leaves that earlier output
// written, and the message says so, as it names a temporary file that could not be removed. Each
// temporary file is listed for removal by an interrupt (interrupts.h) from the moment it exists,
// and the renames are done under the lock an interrupt takes; a closed standard output fails the
// writing (EPIPE) rather than ending the process with temporary files left.
void writeOutputs(const std::vector<OutputFile> &outputs,
                  const WriteCalls &calls = SYSTEM_WRITE_CALLS);

}  // namespace tolvanex

#endif
