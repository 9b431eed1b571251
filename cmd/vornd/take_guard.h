// The guard (netstring/guard.h) in front of the client's input, for a frame
// that came in the arguments and whose command reads the rest of the input.
#pragma once

#include <optional>

#include "common/result.h"

namespace vorn {

// Reads exactly the guard's bytes off fd, in reads that never ask for a byte
// beyond it (the rest is the command's), and checks them byte for byte.
// Nothing on success; the reason otherwise: a failed read, an input that
// ends or differs before the guard's end.
std::optional<Error> takeGuard(int fd);

}  // namespace vorn
