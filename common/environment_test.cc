/*
 * Runs childEnvironment on small lists and compares what is left, order included.
 */
#include "common/environment.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

std::vector<std::string> filtered(std::vector<std::string> entries) {
  std::vector<char*> env;
  // The pointers lead into `entries`, which must stay untouched until the kept ones are copied
  // out.
  for (std::string& e : entries) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> out;
  std::vector<char*> kept = childEnvironment(env.data());
  EXPECT_EQ(kept.back(), nullptr);
  for (char* e : kept) {
    if (e != nullptr) out.emplace_back(e);
  }
  return out;
}

TEST(ChildEnvironment, KeepsTheFirstEntryOfEachVariableInOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(filtered({"A=1", "B=2", "A=3"}), (V{"A=1", "B=2"}));
  EXPECT_EQ(filtered({"", "A=1", ""}), (V{"A=1"}));
  EXPECT_EQ(filtered({"A=", "A=x", "AB=y"}), (V{"A=", "AB=y"}));
  // The second NOEQ is a duplicate, but NOEQ=1 is the first to define a variable.
  EXPECT_EQ(filtered({"NOEQ", "NOEQ", "NOEQ=1"}), (V{"NOEQ", "NOEQ=1"}));
  EXPECT_EQ(filtered({"=a", "=b", "Z=1"}), (V{"=a", "Z=1"}));
  EXPECT_EQ(filtered({}), V{});
}

}  // namespace
}  // namespace vorn
