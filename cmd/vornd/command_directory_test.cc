// The logical path a shell's cd would write for a directory name.
#include "cmd/vornd/command_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

TEST(LogicalPath, JoinsAndTidiesAsCdDoes) {
  struct Case {
    std::string base;
    std::string name;
    std::string path;
  };
  // For "a/../../b" the components grow to home, u, a; the two ".." drop a and u, and b makes
  // /home/b. "..." is an ordinary name, and the empty base shows that an absolute name leaves the
  // base unused.
  const std::vector<Case> cases = {
      {"/home/u", "/srv/app", "/srv/app"},
      {"/home/u", "app", "/home/u/app"},
      {"/home/u", "./app/", "/home/u/app"},
      {"/home/u", "a//b/./c", "/home/u/a/b/c"},
      {"/home/u", ".", "/home/u"},
      {"/home/u", "..", "/home"},
      {"/home/u", "../..", "/"},
      {"/home/u", "../../../..", "/"},
      {"/home/u", "a/../../b", "/home/b"},
      {"/", "a", "/a"},
      {"/", "..", "/"},
      {"//home//u/", "x", "/home/u/x"},
      {"/home/u", "/", "/"},
      {"/home/u", "//srv/", "/srv"},
      {"/home/u", "/srv/../..", "/"},
      {"/home/u", "...", "/home/u/..."},
      {"/home/u", "a b/.x", "/home/u/a b/.x"},
      {"", "/srv/./app", "/srv/app"},
  };
  // EXPECT_EQ goes on after a mismatch, so one run reports each failing pair, named by the
  // streamed text.
  for (const Case& c : cases) EXPECT_EQ(logicalPath(c.base, c.name), c.path) << c.base << " + " << c.name;
}

}  // namespace
}  // namespace vorn
