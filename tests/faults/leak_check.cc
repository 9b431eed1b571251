/*
 * Takes the set of open descriptors in SetUp and compares it with a second one in TearDown, after
 * looking for children that remain. SetUp first makes the test process a subreaper, so that
 * orphaned descendants are reparented to it and can be found there. Both checks are EXPECTs, so a
 * failed one does not keep the other from running.
 */
#include "tests/faults/leak_check.h"

#include <dirent.h>
#include <fstream>
#include <sstream>

#include "tests/support/process_runner.h"

namespace vorn::testing {

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::stoi(entry->d_name);
    // The listing's own descriptor appears in it too, but is closed before the return.
    if (fd != own) fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

std::vector<std::string> processesMarked(const std::string& marker) {
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file("/proc/" + name + "/cmdline");
    std::stringstream text;
    text << file.rdbuf();
    std::string cmdline = text.str();
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    if (cmdline.find(marker) != std::string::npos) found.push_back(name + ": " + cmdline);
  }
  ::closedir(proc);
  return found;
}

void LeakCheckedTest::SetUp() {
  becomeSubreaper();
  fdsAtStart_ = openDescriptors();
}

void LeakCheckedTest::TearDown() {
  const std::vector<pid_t> left = remainingChildren();
  EXPECT_TRUE(left.empty()) << left.size() << " process(es) left behind, first pid " << (left.empty() ? 0 : left[0]);
  killRemainingChildren();
  EXPECT_EQ(openDescriptors(), fdsAtStart_) << "a descriptor was left open";
}

}  // namespace vorn::testing
