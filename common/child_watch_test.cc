/*
 * Runs a real shell child twice, once with the pidfd its launch gave and once with none, so that
 * ChildWatch has to get one or look for itself. Both rounds poll while the child is blocked on its
 * input, then feed it a line, poll until its end shows and wait twice.
 */
#include "common/child_watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "common/spawn.h"
#include "common/startup.h"
#include "common/unique_fd.h"

namespace vorn {
namespace {

struct Pipe {
  UniqueFd read, write;
};

Pipe makePipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A child that ends with 7 once a line comes on its input.
StartedChild startReader(const Pipe& input, bool pidFdFromClone) {
  const std::vector<std::string> argv = {"sh", "-c", "read line; exit 7"};
  if (pidFdFromClone) {
    Result<StartedChild> child = startWatchedProgramAt("/bin/sh", argv, {.stdinFd = input.read.get()});
    EXPECT_TRUE(child.ok());
    // A failed launch gives pid -1, which stops the test before any waitpid, where -1 would mean
    // any child.
    return child ? std::move(*child) : StartedChild{-1, {}};
  }
  Result<pid_t> pid = startProgramAt("/bin/sh", argv, {.stdinFd = input.read.get()});
  EXPECT_TRUE(pid.ok());
  return {pid ? *pid : -1, UniqueFd()};
}

TEST(ChildWatch, SeesOtherDescriptorsWhileTheChildRunsAndItsEndOnce) {
  startUp();
  for (const bool fromClone : {true, false}) {
    const char* label = fromClone ? "the clone's pidfd" : "a pidfd of its own";
    Pipe input = makePipe();
    ChildWatch watch(startReader(input, fromClone));
    ASSERT_GT(watch.pid(), 0) << label;

    // The child waits for its line: only the other descriptor has news.
    Pipe other = makePipe();
    // The byte is there before the poll, which has no time limit when it holds a pidfd.
    ASSERT_EQ(::write(other.write.get(), "x", 1), 1);
    pollfd fds[1] = {{other.read.get(), POLLIN, 0}};
    Result<bool> ended = watch.poll(fds);
    ASSERT_TRUE(ended.ok()) << label;
    EXPECT_FALSE(*ended) << label;
    EXPECT_NE(fds[0].revents & POLLIN, 0) << label;

    ASSERT_EQ(::write(input.write.get(), "go\n", 3), 3);
    input.write.reset();
    bool done = false;
    // Without a pidfd a poll yields false after a short look, so one call may not be enough.
    while (!done) {
      Result<bool> polled = watch.poll({});
      ASSERT_TRUE(polled.ok()) << label;
      done = *polled;
    }
    Result<int> status = watch.wait();
    ASSERT_TRUE(status.ok()) << label;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 7) << label << ": " << *status;
    // Reaped once: a second wait gives the same status, not ECHILD.
    Result<int> again = watch.wait();
    ASSERT_TRUE(again.ok()) << label;
    EXPECT_EQ(*again, *status) << label;
  }
}

}  // namespace
}  // namespace vorn
