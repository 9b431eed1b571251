/*
 * Tests the search in layers. findProgram runs against a fixed set of path strings, so its rules
 * show without any file, and executableByMode gets a table of plain numbers. isExecutableFile and
 * lookUpProgram work on real files in a TempDir; the test of lookUpProgram also changes PATH and
 * the working directory, which belong to the whole process, and puts them back.
 */
#include "common/program_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace vorn {
namespace {

using testing::TempDir;

struct SearchCase {
  const char* name;
  const char* path;  // null: PATH unset
  ProgramLookup::Outcome outcome;
  // Set for foundRelative as well, where findProgram still reports the candidate; empty for
  // notFound.
  const char* found;
};

TEST(FindProgram, FollowsTheSearchRules) {
  // "./." and "/d/.." are in the set so that "." and ".." would be found if they were ever
  // searched for.
  const std::set<std::string> files = {"/a/ls", "/b/ls", "/b/tool", "./tool", "rel/prog", "/c/prog", "./.", "/d/.."};
  const auto exists = [&](const std::string& p) { return files.count(p) > 0; };
  // The order of the list decides: ":/b" meets the current directory first and ends as
  // foundRelative, while "/b:" finds "/b/tool" before it gets there. The last three names hold a
  // slash and count as found, though `files` has none of them.
  const std::vector<SearchCase> cases = {
      {"ls", "/a:/b", ProgramLookup::found, "/a/ls"},
      {"ls", "/x:/b:/a", ProgramLookup::found, "/b/ls"},
      {"tool", "/a:/b", ProgramLookup::found, "/b/tool"},
      {"nosuch", "/a:/b", ProgramLookup::notFound, ""},
      {"ls", nullptr, ProgramLookup::notFound, ""},
      {"ls", "", ProgramLookup::notFound, ""},
      {"tool", ":/b", ProgramLookup::foundRelative, "./tool"},
      {"tool", "/b:", ProgramLookup::found, "/b/tool"},
      {"tool", "/a::/b", ProgramLookup::foundRelative, "./tool"},
      {"tool", ".:/b", ProgramLookup::foundRelative, "./tool"},
      {"prog", "rel:/c", ProgramLookup::foundRelative, "rel/prog"},
      {"prog", "/c:rel", ProgramLookup::found, "/c/prog"},
      {".", ":/a", ProgramLookup::notFound, ""},
      {"..", "/d", ProgramLookup::notFound, ""},
      {"", "/a:", ProgramLookup::notFound, ""},
      {"/bin/anything", "", ProgramLookup::found, "/bin/anything"},
      {"./missing", "/a", ProgramLookup::found, "./missing"},
      {"sub/dir", nullptr, ProgramLookup::found, "sub/dir"},
  };
  for (const SearchCase& c : cases) {
    const ProgramLookup lookup = findProgram(c.name, c.path, exists);
    EXPECT_EQ(lookup.outcome, c.outcome) << c.name << " in " << (c.path ? c.path : "(unset)");
    EXPECT_EQ(lookup.path, c.found) << c.name << " in " << (c.path ? c.path : "(unset)");
  }
}

TEST(FindProgram, NeverSearchesANameWithAZeroByte) {
  const auto any = [](const std::string&) { return true; };
  // The callback accepts everything, so only the check of the name can give notFound. The length
  // is given because a view made from the bare literal would end at the zero byte.
  EXPECT_EQ(findProgram(std::string_view("ls\0x", 4), "/bin", any).outcome, ProgramLookup::notFound);
}

TEST(IsExecutableFile, WantsAnExecutableNonDirectory) {
  TempDir dir;
  const std::string exe = dir.write("exe", "#!/bin/sh\n", 0755);
  const std::string plain = dir.write("plain", "data", 0644);
  std::filesystem::create_directory(dir.file("subdir"));
  std::filesystem::create_symlink(exe, dir.file("link"));
  // The link itself exists, but the check follows it to a file that does not.
  std::filesystem::create_symlink(dir.file("gone"), dir.file("dangling"));
  EXPECT_TRUE(isExecutableFile(exe));
  EXPECT_TRUE(isExecutableFile(dir.file("link")));
  EXPECT_FALSE(isExecutableFile(dir.file("subdir")));
  EXPECT_FALSE(isExecutableFile(dir.file("dangling")));
  EXPECT_FALSE(isExecutableFile(dir.file("absent")));
  if (::geteuid() != 0) {
    EXPECT_FALSE(isExecutableFile(plain));
  }
  ::chmod(plain.c_str(), 0);
  EXPECT_FALSE(isExecutableFile(plain)) << "no execute bit at all, not even for root";
}

TEST(ExecutableByMode, TakesTheOneClassOfBitsThatApplies) {
  const std::vector<gid_t> groups = {20, 30};
  const Credentials root{0, 0, {}};
  // Credentials holds only a span, so `groups` has to outlive it.
  const Credentials user{1000, 100, groups};
  struct ModeCase {
    mode_t mode;
    uid_t owner;
    gid_t group;
    const Credentials& who;
    bool executable;
  };
  // Owner 5 and group 5 are not root's, so those rows show that any one execute bit is enough for
  // root. For the user, group 30 matches and 31 does not: 0101 is refused with 30, because the
  // others' bit no longer counts for a member.
  const std::vector<ModeCase> cases = {
      {0755, 5, 5, root, true},
      {0001, 5, 5, root, true},
      {0010, 5, 5, root, true},
      {0100, 5, 5, root, true},
      {0644, 0, 0, root, false},
      {04644, 0, 0, root, false},
      {0100, 1000, 5, user, true},
      {0011, 1000, 5, user, false},  // the owner gets only the owner's bit
      {0010, 5, 100, user, true},    // the effective group
      {0010, 5, 30, user, true},     // a supplementary group
      {0101, 5, 30, user, false},    // a member gets only the group's bit
      {0001, 5, 31, user, true},
      {0110, 5, 31, user, false},
      {0000, 1000, 100, user, false},
  };
  for (const ModeCase& c : cases) {
    EXPECT_EQ(executableByMode(c.mode, c.owner, c.group, c.who), c.executable)
        << std::oct << "mode " << c.mode << std::dec << " owner " << c.owner << " group " << c.group << " euid "
        << c.who.euid;
  }
}

TEST(LookUpProgram, GivesTheLaunchFailureTexts) {
  TempDir dir;
  dir.write("bin/tool", "#!/bin/sh\n", 0755);
  const std::string cwd = std::filesystem::current_path();
  const char* saved = std::getenv("PATH");
  // Copied, since the setenv calls below may invalidate the pointer from getenv.
  const std::string savedPath = saved ? saved : "";

  ::setenv("PATH", (dir.path() + "/bin").c_str(), 1);
  EXPECT_EQ(*lookUpProgram("tool"), dir.path() + "/bin/tool");
  // In the raw string \t is a backslash and a letter, which is how quote() writes the tab in the
  // name.
  EXPECT_EQ(lookUpProgram("no\tsuch").error().text(), R"(exec: "no\tsuch": executable file not found in $PATH)");
  ::setenv("PATH", ":/nonexistent", 1);
  // The empty element of PATH now means the directory that holds the tool, so it is found and then
  // refused as relative.
  std::filesystem::current_path(dir.path() + "/bin");
  EXPECT_EQ(lookUpProgram("tool").error().text(),
            R"(exec: "tool": cannot run executable found relative to current directory)");
  std::filesystem::current_path(cwd);
  ::unsetenv("PATH");
  EXPECT_EQ(lookUpProgram("sh").error().text(), R"(exec: "sh": executable file not found in $PATH)");

  // PATH is unset at this point, so one that was missing at the start needs no restoring.
  if (saved) ::setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
}  // namespace vorn
