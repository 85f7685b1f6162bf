// `tolvanex info --json`: what an object file holds as one JSON object, written on one line so
// that a script reads one file's object per line. The keys are an interface, described in the
// README and kept stable; INFO_JSON_VERSION changes when a key changes its meaning or goes.
#ifndef TOLVANEX_TOOL_INFO_JSON_H
#define TOLVANEX_TOOL_INFO_JSON_H

#include "tool/commands/info.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tolvanex {

inline constexpr int INFO_JSON_VERSION = 1;

// The object, its keys in the order the README gives them.
nlohmann::ordered_json infoJson(const ObjectSummary &summary);
// The object of a file that could not be read: its file, error and exit code, no layers.
nlohmann::ordered_json infoFailureJson(const std::string &file, const ToolError &error);

// The same, as one line without its line end. A name that is not valid UTF-8 (object files do
// not say how their names are encoded) has each bad byte replaced by U+FFFD, as JSON holds text
// only.
std::string infoJsonLine(const ObjectSummary &summary);
std::string infoFailureJsonLine(const std::string &file, const ToolError &error);

}  // namespace tolvanex

#endif
