// How the client tests start vorn. The test target defines VORN_PATH.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"

namespace vorn::testing {

// vorn with the arguments behind argument 0, and PATH=path as its whole
// environment, so that it finds the ssh the test put there.
inline ProcessOptions clientWith(const std::vector<std::string>& args, const std::string& path) {
  ProcessOptions o;
  o.program = VORN_PATH;
  o.argv = {"vorn"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = std::vector<std::string>{"PATH=" + path};
  o.timeout = std::chrono::seconds(60);
  return o;
}

}  // namespace vorn::testing
