// A fixture for tests that start the programs: the test process reaps what
// they leave behind, and a test fails when anything is left.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/process_runner.h"

namespace vorn::testing {

class SubreaperTest : public ::testing::Test {
 protected:
  void SetUp() override { becomeSubreaper(); }
  void TearDown() override {
    EXPECT_TRUE(remainingChildren().empty()) << "a process was left behind";
    killRemainingChildren();
  }
};

}  // namespace vorn::testing
