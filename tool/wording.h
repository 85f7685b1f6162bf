// Counts as the tool's English says them: "1 pair", "2 pairs".
#ifndef TOLVANEX_TOOL_WORDING_H
#define TOLVANEX_TOOL_WORDING_H

#include <cstddef>
#include <string>

namespace tolvanex {

// "1 " + one, or the count and `many` for any other count (0 included).
inline std::string counted(std::size_t count, const std::string &one, const std::string &many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace tolvanex

#endif
