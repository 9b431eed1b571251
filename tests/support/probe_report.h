/*
 * Holds a parsed probe report and answers questions about its signal masks.
 */
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vorn::testing {

// What the probe program reported about itself.
struct ProbeReport {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::set<int> fds;
  std::uint64_t ignored = 0;
  std::uint64_t blocked = 0;

  // Signal n is bit n - 1, so SIGINT (2) tests bit 1; signal must be 1 to 64.
  bool ignores(int signal) const { return (ignored >> (signal - 1)) & 1; }
  bool blocks(int signal) const { return (blocked >> (signal - 1)) & 1; }
};

ProbeReport parseProbeReport(const std::string& text);

}  // namespace vorn::testing
