// What each system offers in its own way: random bytes, an anonymous file,
// the running program's path and the text of an errno.
#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"
#include "common/unique_fd.h"

namespace vorn::platform {

// Fills `bytes` from the system's random source; yields `size`.
Result<std::size_t> fillRandom(unsigned char* bytes, std::size_t size);

// A file with no name, open for reading and writing, close-on-exec.
Result<UniqueFd> openAnonymousFile();

// The path of the running program's executable.
Result<std::string> executablePath();

// The C library's description of `code`, as it stands ("No such file or
// directory"), or empty for a number that has none. Thread-safe.
std::string errorDescription(int code);

}  // namespace vorn::platform
