// The install place's rule (installPlaceCheck), run by each POSIX sh a host
// may have as sh over real directories: here gives the status that the rule
// names for each place, and its quick path (fast, one ls for the three
// directories) never passes a place that the rule refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/call/vornd_finder.h"
#include "tests/support/process_runner.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The POSIX shells a host may run as sh; posh has no test -O.
const std::vector<std::vector<std::string>> kShs = {{"/bin/dash"},  {"/bin/bash"},     {"/bin/mksh"},
                                                    {"/bin/ksh93"}, {"/usr/bin/yash"}, {"/bin/posh"},
                                                    {"/bin/busybox", "sh"}};

struct Place {
  const char* name;
  const char* home;  // the home's name in the test's directory
  int status;        // what here must end with: safe's reason, 0 for a safe place
  bool quick;        // whether fast may pass it, where sh has test -O
  void (*make)(const fs::path& home);
};

void makeSafe(const fs::path& home) {
  fs::create_directories(home / ".local/lib/vorn");
  for (const char* dir : {".local", ".local/lib", ".local/lib/vorn"}) ::chmod((home / dir).c_str(), 0700);
}

const std::vector<Place> kPlaces = {
    {"safe", "h", 0, true, makeSafe},
    {"the lib its group may write", "h", 2, false,
     [](const fs::path& home) {
       makeSafe(home);
       ::chmod((home / ".local/lib").c_str(), 0770);
     }},
    {"the vorn directory others may write, sticky", "h", 2, false,
     [](const fs::path& home) {
       makeSafe(home);
       ::chmod((home / ".local/lib/vorn").c_str(), 01703);
     }},
    {"~/.local others may write", "h", 2, false,
     [](const fs::path& home) {
       makeSafe(home);
       ::chmod((home / ".local").c_str(), 0702);
     }},
    {"the lib a symbolic link to a safe directory", "h", 5, false,
     [](const fs::path& home) {
       makeSafe(home);
       fs::rename(home / ".local/lib", home / "real");
       fs::create_directory_symlink(home / "real", home / ".local/lib");
     }},
    {"the vorn directory a file", "h", 3, false,
     [](const fs::path& home) {
       makeSafe(home);
       fs::remove(home / ".local/lib/vorn");
       std::FILE* file = std::fopen((home / ".local/lib/vorn").c_str(), "w");
       if (file) std::fclose(file);
     }},
    {"the vorn directory missing", "h", 0, false,
     [](const fs::path& home) {
       makeSafe(home);
       fs::remove(home / ".local/lib/vorn");
     }},
    {"a home with blanks in its name", "a home  with\tblanks", 0, false, makeSafe},
};

struct Ran {
  int fastStatus;
  int hereStatus;
  std::string err;
};

Ran runCheck(const std::vector<std::string>& sh, const fs::path& home) {
  testing::ProcessOptions options;
  options.program = sh.front();
  options.argv = sh;
  options.argv.push_back("-c");
  options.argv.push_back("set -f; " + std::string(installPlaceCheck()) +
                         "fast; a=$?; here; printf \"%s %s\" \"$a\" \"$?\"");
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home.string(), "LANG=C.UTF-8"};
  const testing::ProcessResult ran = testing::runProcess(options);
  Ran out{-1, -1, ran.err};
  if (std::sscanf(ran.out.c_str(), "%d %d", &out.fastStatus, &out.hereStatus) != 2) out.err += " out: " + ran.out;
  return out;
}

TEST(InstallPlace, EachShGivesTheRulesStatusAndTheQuickPathPassesOnlySafePlaces) {
  char pattern[] = "/tmp/vorn-place-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  std::vector<Place> places = kPlaces;
  // Another user's directory needs root to make.
  if (::geteuid() == 0) {
    places.push_back({"the lib another user's", "h", 1, false, [](const fs::path& home) {
                        makeSafe(home);
                        ASSERT_EQ(::chown((home / ".local/lib").c_str(), 65534, 65534), 0);
                      }});
  }
  for (const Place& place : places) {
    for (const std::vector<std::string>& sh : kShs) {
      const fs::path home = root / place.home;
      fs::remove_all(home);
      fs::remove_all(root / "real");
      fs::create_directory(home);
      place.make(home);
      const Ran ran = runCheck(sh, home);
      const bool hasOwnerTest = sh.front() != "/bin/posh";
      EXPECT_EQ(ran.hereStatus, place.status) << place.name << " with " << sh.front() << ": " << ran.err;
      EXPECT_EQ(ran.fastStatus == 0, place.quick && hasOwnerTest) << place.name << " with " << sh.front();
      EXPECT_EQ(ran.err, "") << place.name << " with " << sh.front();
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace vorn
