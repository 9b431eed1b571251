/*
 * Turns the probe's text report back into a ProbeReport: each line is split into a key and the
 * rest, and the key decides which field takes the decoded value.
 */
#include "tests/support/probe_report.h"

#include <sstream>

namespace vorn::testing {
namespace {

std::string unhex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

ProbeReport parseProbeReport(const std::string& text) {
  ProbeReport report;
  std::istringstream lines(text);
  for (std::string key, value; lines >> key;) {
    std::getline(lines, value);
    // The separating blank is still in front; an empty argument, printed as "arg ", thus decodes
    // to an empty string.
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (key == "arg") report.args.push_back(unhex(value));
    if (key == "env") report.env.push_back(unhex(value));
    if (key == "fd") report.fds.insert(std::stoi(value));
    if (key == "sigign") report.ignored = std::stoull(value, nullptr, 16);
    if (key == "sigblk") report.blocked = std::stoull(value, nullptr, 16);
  }
  return report;
}

}  // namespace vorn::testing
