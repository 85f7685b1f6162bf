// Reading whole files, and writing them so that a failed write leaves no half-written file.
#ifndef TOLVANEX_STANDIN_TOOL_FILE_IO_H
#define TOLVANEX_STANDIN_TOOL_FILE_IO_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin::tool {

// The file's bytes. Throws ToolError (bad file) naming the file and the reason.
std::vector<std::uint8_t> readWholeFile(const std::string &path);

// Writes `data` to a new file in the folder of `path` and renames it to `path`, so that `path`
// holds either its old contents or all of `data`, never a part. A new file gets the usual
// permissions (0666 less the umask), a replaced one keeps its own. Throws ToolError (bad file)
// naming the file and the reason; the temporary file is removed then.
void writeFileAtomically(const std::string &path, std::string_view data);

}  // namespace standin::tool

#endif
