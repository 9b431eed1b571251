#include "common/process_tree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn {
namespace {

std::optional<ExecutableId> fileId(const char* path) {
  struct stat status {};
  if (::stat(path, &status) != 0) return std::nullopt;
  return ExecutableId{status.st_dev, status.st_ino};
}

// A child that names itself as a process name may (blanks and parentheses,
// which the parent's field lies behind) and then runs `program`, or waits.
pid_t startChild(const char* name, const char* program) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_NAME, name);
    if (program != nullptr) {
      ::execl(program, program, "1000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // End of file once the child has exec'd (close-on-exec) or closed its end.
  while (::read(ready[0], &byte, 1) > 0) {
  }
  ::close(ready[0]);
  return pid;
}

void endChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(ProcessTree, ParentsUpToInit) {
  EXPECT_EQ(parentProcess(::getpid()), ::getppid());
  for (const char* name : {"plain", "a) 1 (b", "))", "x y z"}) {
    const pid_t child = startChild(name, nullptr);
    ASSERT_GT(child, 0);
    EXPECT_EQ(parentProcess(child), ::getpid()) << name;
    endChild(child);
  }
  // The walk ends: pid 1's parent is 0, no process.
  EXPECT_EQ(parentProcess(1), 0);
  EXPECT_EQ(parentProcess(0), std::nullopt);
  EXPECT_EQ(parentProcess(-1), std::nullopt);
}

TEST(ProcessTree, TheFileAProcessRuns) {
  const std::optional<ExecutableId> sleepFile = fileId("/bin/sleep");
  ASSERT_TRUE(sleepFile.has_value());
  const pid_t sleeper = startChild("sleeper", "/bin/sleep");
  ASSERT_GT(sleeper, 0);
  EXPECT_EQ(executableOf(sleeper), sleepFile);
  EXPECT_NE(executableOf(::getpid()), sleepFile);
  // A fork runs its parent's file until it execs.
  const pid_t fork = startChild("fork", nullptr);
  EXPECT_EQ(executableOf(fork), executableOf(::getpid()));
  endChild(fork);
  // A process gone (here unreaped) runs nothing any more.
  ::kill(sleeper, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(sleeper), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(executableOf(sleeper), std::nullopt);
  EXPECT_EQ(parentProcess(sleeper), ::getpid());
  ::waitpid(sleeper, nullptr, 0);
}

}  // namespace
}  // namespace vorn
