// The backend's reading of every signal's disposition (common/signals.h).
#pragma once

#include "common/signals.h"

namespace vorn::platform {

// What the system says of every signal up to the 64th. Call from the parent.
SignalDispositions systemDispositions();

}  // namespace vorn::platform
