#include "common/spawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/kernel_signals.h"
#include "common/platform/launch.h"
#include "common/signals.h"
#include "common/startup.h"
#include "common/unique_fd.h"

namespace vorn {
namespace {

TEST(ChildExitCode, MapsWaitStatuses) {
  EXPECT_EQ(childExitCode(0), 0);           // exited 0
  EXPECT_EQ(childExitCode(3 << 8), 3);      // exited 3
  EXPECT_EQ(childExitCode(255 << 8), 255);  // exited 255
  EXPECT_EQ(childExitCode(9), -1);          // killed by SIGKILL
  EXPECT_EQ(childExitCode(6 | 0x80), -1);   // SIGABRT with a core dump
}

// No child of this test process is left, running or unreaped.
bool noChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(StartProgramAt, AFailedExecIsReportedWithItsErrnoAndReaped) {
  startUp();
  struct FailureCase {
    std::string path;
    std::string text;
  };
  const std::vector<FailureCase> cases = {
      {"/", "fork/exec /: permission denied"},
      {"/nonexistent/program", "fork/exec /nonexistent/program: no such file or directory"},
      {"/etc/passwd", "fork/exec /etc/passwd: permission denied"},
      {"/dev/null/x", "fork/exec /dev/null/x: not a directory"},
  };
  for (const FailureCase& c : cases) {
    const Result<pid_t> child = startProgramAt(c.path, {"x"});
    ASSERT_FALSE(child.ok()) << c.path;
    EXPECT_EQ(child.error().text(), c.text);
    EXPECT_TRUE(noChildLeft()) << c.path;
  }
  // A bad descriptor for standard input fails in the child, before execve.
  const Result<pid_t> badFd = startProgramAt("/bin/true", {"true"}, {.stdinFd = 1000});
  ASSERT_FALSE(badFd.ok());
  EXPECT_EQ(badFd.error().text(), "fork/exec /bin/true: bad file descriptor");
  EXPECT_TRUE(noChildLeft());
}

TEST(StartProgramAt, TheChildReadsTheGivenStandardInput) {
  startUp();
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  ASSERT_EQ(::write(writeEnd.get(), "7\n", 2), 2);
  writeEnd.reset();
  Result<pid_t> child = startProgramAt("/bin/sh", {"sh", "-c", "read x; exit $x"}, {.stdinFd = readEnd.get()});
  ASSERT_TRUE(child.ok()) << child.error().text();
  Result<int> code = waitForChild(*child);
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 7);
  EXPECT_TRUE(noChildLeft());
}

// The child enters the directory it is given before its exec, and a
// descriptor it cannot enter fails the start as that directory's cd.
TEST(StartProgramAt, TheChildEntersItsDirectoryAndTakesItsEnvironment) {
  startUp();
  const UniqueFd tmp(::open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(tmp);
  char env0[] = "WHERE=given";
  char* env[] = {env0, nullptr};
  Result<pid_t> child = startProgramAt("/bin/sh", {"sh", "-c", "[ \"$(pwd)\" = /tmp ] && [ \"$WHERE\" = given ] && [ -z \"$HOME\" ]"},
                                       {.directoryFd = tmp.get(), .directoryName = "/tmp", .environment = env});
  ASSERT_TRUE(child.ok()) << child.error().text();
  Result<int> code = waitForChild(*child);
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);

  const UniqueFd file(::open("/etc/passwd", O_PATH | O_CLOEXEC));
  ASSERT_TRUE(file);
  const Result<pid_t> failed =
      startProgramAt("/bin/true", {"true"}, {.directoryFd = file.get(), .directoryName = "/etc/passwd\n"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "cd \"/etc/passwd\\n\": not a directory");
  EXPECT_TRUE(noChildLeft());
}

// Runs `cat FILE` as a child, with standard output into a pipe, and yields
// what it printed.
std::string catFromChild(const std::string& file) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  // The child writes to our standard output, so point it at the pipe.
  const int savedOut = ::dup(STDOUT_FILENO);
  ::dup2(writeEnd.get(), STDOUT_FILENO);
  Result<pid_t> child = startProgramAt("/bin/cat", {"cat", file});
  ::dup2(savedOut, STDOUT_FILENO);
  ::close(savedOut);
  writeEnd.reset();
  if (!child) return {};
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(readEnd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  (void)waitForChild(*child);
  return out;
}

unsigned long long ignoredMask(const std::string& status) {
  const std::size_t at = status.find("SigIgn:");
  return at == std::string::npos ? ~0ULL : std::stoull(status.substr(at + 7), nullptr, 16);
}

void onSignal(int) {}

TEST(StartProgramAt, ADispositionChangedAfterALaunchIsResetInTheNextChild) {
  startUp();
  ASSERT_EQ(ignoredMask(catFromChild("/proc/self/status")) & kernel::bit(SIGUSR2), 0u);
  // Changed after a launch: the next child must still start at the defaults.
  ASSERT_TRUE(setDisposition(SIGUSR2, SIG_IGN));
  ASSERT_TRUE(setDisposition(SIGUSR1, onSignal));
  const unsigned long long ignored = ignoredMask(catFromChild("/proc/self/status"));
  setDisposition(SIGUSR2, SIG_DFL);
  setDisposition(SIGUSR1, SIG_DFL);
  EXPECT_EQ(ignored & kernel::bit(SIGUSR2), 0u) << std::hex << ignored;
  EXPECT_EQ(ignored & kernel::bit(SIGPIPE), 0u) << std::hex << ignored;
  EXPECT_TRUE(noChildLeft());
}

TEST(StartProgramAt, AChildCanLeadAProcessGroupOfItsOwn) {
  startUp();
  for (const bool own : {true, false}) {
    Result<pid_t> child = startProgramAt("/bin/sleep", {"sleep", "100"}, {.ownProcessGroup = own});
    ASSERT_TRUE(child.ok()) << child.error().text();
    EXPECT_EQ(::getpgid(*child), own ? *child : ::getpgrp()) << own;
    ::kill(*child, SIGKILL);
    EXPECT_EQ(waitForChild(*child).value(), -1);
  }
  EXPECT_TRUE(noChildLeft());
}

// The child of a process that ends: with endWithParent the kernel ends it by SIGTERM,
// without it runs on, and so it does with it where the backend has no
// parent-death signal (the POSIX one). This test process is the subreaper
// that inherits it.
TEST(StartProgramAt, AChildCanEndWithItsParent) {
  startUp();
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const bool endWithParent : {true, false}) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      Result<pid_t> child = startProgramAt("/bin/sleep", {"sleep", "100"}, {.endWithParent = endWithParent});
      const pid_t pid = child ? *child : -1;
      ::_exit(::write(writeEnd.get(), &pid, sizeof pid) == sizeof pid ? 0 : 1);
    }
    writeEnd.reset();
    pid_t child = -1;
    ASSERT_EQ(::read(readEnd.get(), &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    if (endWithParent && platform::kEndsWithParent) {
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
      EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the child ended with its parent";
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(noChildLeft());
}

}  // namespace
}  // namespace vorn
