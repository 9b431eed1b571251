#include "common/spawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace vorn
