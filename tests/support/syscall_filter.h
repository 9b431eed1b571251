// Running a program under tests/support/deny_syscalls.cc, whose seccomp
// filter answers the named system calls with an error.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/process_runner.h"

namespace vorn::testing {

// o's program, run by the filter at denyPath with these denials
// ("name=ERRNO" each).
inline ProcessOptions underSyscallFilter(ProcessOptions o, const std::vector<std::string>& denials,
                                         const std::string& denyPath) {
  std::vector<std::string> argv = {"deny_syscalls"};
  argv.insert(argv.end(), denials.begin(), denials.end());
  argv.push_back("--");
  argv.push_back(o.program);
  argv.insert(argv.end(), o.argv.begin(), o.argv.end());
  o.program = denyPath;
  o.argv = std::move(argv);
  return o;
}

}  // namespace vorn::testing
