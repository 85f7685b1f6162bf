// `tolvanex info` for people: a table per layer of what the object holds.
//
// Names are written in double quotes as a POSIX shell reads them there (", \, $ and ` after a
// backslash), so that one can be copied into --layer or --select as it stands; a control
// character, which no shell word would carry faithfully and which could drive the terminal, is
// shown as \xNN instead.
#ifndef TOLVANEX_TOOL_INFO_TEXT_H
#define TOLVANEX_TOOL_INFO_TEXT_H

#include "tool/commands/info.h"

#include <ostream>
#include <string>

namespace tolvanex {

// `name` in double quotes, as above.
std::string shellQuoted(const std::string &name);

void writeInfoText(std::ostream &out, const ObjectSummary &summary);

}  // namespace tolvanex

#endif
