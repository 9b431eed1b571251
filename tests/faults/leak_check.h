// A fixture for the fault tests: whatever a test does to the programs, it
// must leave no process behind and no descriptor open in the test itself.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vorn::testing {

// The descriptors this process has open now.
std::set<int> openDescriptors();

// The pids and command lines of processes still in /proc whose command line
// holds marker: what a test started under a name of its own and must not
// outlive it, wherever it was reparented.
std::vector<std::string> processesMarked(const std::string& marker);

class LeakCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::set<int> fdsAtStart_;
};

}  // namespace vorn::testing
