// Messages of the programs: one line on standard error, written in one piece.
#pragma once

#include <string_view>

namespace vorn {

// Writes "<program>: <text>\n" to standard error.
void diagnose(std::string_view program, std::string_view text);

// Writes bytes to one of the standard streams. If its reader is gone, the
// program ends by SIGPIPE, as a program writing to a closed pipe does.
// Yields 0, or the errno of a write that failed otherwise (a full disk, a
// descriptor open only for reading), for a caller whose output is its result.
int writeStandardStream(int fd, std::string_view bytes);

}  // namespace vorn
