// How the daemon tests start vornd. The test target defines VORND_PATH and
// PROBE_PATH.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process_runner.h"

namespace vorn::testing {

// The probe's directory first, then the system's.
inline const std::string kPath = std::filesystem::path(PROBE_PATH).parent_path().string() + ":/usr/bin:/bin";

// vornd with `input` on its standard input and PATH=kPath as its whole environment.
inline ProcessOptions daemonWith(std::string input) {
  ProcessOptions o;
  o.program = VORND_PATH;
  o.argv = {"vornd"};
  o.env = std::vector<std::string>{"PATH=" + kPath};
  o.input = std::move(input);
  return o;
}

}  // namespace vorn::testing
