#include "standin/tool/file_io.h"

#include "standin/tool/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace standin::tool {

namespace {

[[noreturn]] void fail(const std::string &path, const std::string &what, int error) {
    throw ToolError(ExitCode::BadFile, path + ": " + what + ": " + std::strerror(error));
}

mode_t permissionsFor(const std::string &path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::string &path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw ToolError(ExitCode::BadFile, path + ": cannot read: is a folder");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) fail(path, "cannot read", errno);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    if (file.bad()) fail(path, "cannot read", errno);
    return bytes;
}

void writeFileAtomically(const std::string &path, std::string_view data) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail(path, "cannot create a file in its folder", errno);

    const auto abandon = [&](const char *what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(path, what, error);
    };
    if (::fchmod(fd, permissionsFor(path)) != 0) abandon("cannot set permissions");
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) abandon("cannot write");
        written += std::size_t(n);
    }
    if (::fsync(fd) != 0) abandon("cannot write");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(path, "cannot write", error);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(path, "cannot write", error);
    }
}

}  // namespace standin::tool
