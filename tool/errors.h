// What the tool reports when it cannot do its job, and the exit code that goes with it.
#ifndef TOLVANEX_TOOL_ERRORS_H
#define TOLVANEX_TOOL_ERRORS_H

#include "tool/mesh_names.h"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tolvanex {

enum class ExitCode {
    Done = 0,
    Usage = 1,          // the command line asks for something impossible, or names a layer,
                        // surface, part, group or object the object lacks
    BadFile = 2,        // an object or picture file cannot be read or written
    ModuleMissing = 3,  // the module file cannot be loaded or lacks the command
    ModuleRefused = 4,  // the module showed a message, refused to run, or misused the host
};

// A problem inside an object file. The text names the place (byte and chunk, or line) but not
// the file, which the caller adds.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A layer, or another thing the command line names, that the object lacks. The text lists what
// the object has.
class NotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Refuses to write a polygon that names a point the mesh does not have.
inline void requireExistingPoints(const Mesh &mesh, std::size_t polygon) {
    for (PointIndex point : mesh.polygons[polygon].points) {
        if (point >= mesh.points.size()) {
            throw FormatError("polygon " + std::to_string(polygon) +
                              " names a point that does not exist");
        }
    }
}

// A failure that ends the run: a one-line text for the user and the exit code.
class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string &text) : std::runtime_error(text), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

}  // namespace tolvanex

#endif
