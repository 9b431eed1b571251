#pragma once

#include <unistd.h>

namespace vorn::testing {

// Polls until ready() holds, for up to about 30 s; the limit only stops a hang.
template <typename Ready>
bool eventually(Ready ready) {
  for (int i = 0; i < 30'000; ++i) {
    if (ready()) return true;
    ::usleep(1000);
  }
  return false;
}

}  // namespace vorn::testing
