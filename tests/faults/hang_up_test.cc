// vornd when the reader of its output goes away under a command, as when the
// ssh server closes the command's pipes because the connection is gone: the
// command's group gets a hang-up, no later frame runs, and nothing is left.
// Every case runs with the child watched through the pidfd its clone gave,
// through one from pidfd_open, and with both refused, as some seccomp filters
// do. A daemon that does not hang up fails its first case within seconds,
// saying that the command outlived its caller, and the test stops there:
// every later case would wait as long for the same fault.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/faults/leak_check.h"
#include "tests/support/daemon_options.h"
#include "tests/support/eventually.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/process_runner.h"
#include "tests/support/syscall_filter.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

using Words = std::vector<std::string>;

struct ProcStat {
  char state = 0;
  pid_t ppid = 0;
  pid_t group = 0;
};

bool readStat(pid_t pid, ProcStat& out) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  // The command name may hold blanks and parentheses; the fields after it do not.
  const std::size_t close = line.rfind(')');
  long ppid = 0, group = 0;
  if (close == std::string::npos ||
      std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &out.state, &ppid, &group) != 3) {
    return false;
  }
  out.ppid = static_cast<pid_t>(ppid);
  out.group = static_cast<pid_t>(group);
  return true;
}

// The processes that are not yet zombies and match `keep`.
template <typename Keep>
std::vector<pid_t> living(Keep keep) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    ProcStat stat;
    if (*end != '\0' || pid <= 0 || !readStat(static_cast<pid_t>(pid), stat)) continue;
    if (stat.state != 'Z' && stat.state != 'X' && keep(stat)) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}

std::vector<pid_t> livingInGroup(pid_t group) {
  return living([group](const ProcStat& s) { return s.group == group; });
}

pid_t onlyChildOf(pid_t parent) {
  const std::vector<pid_t> children = living([parent](const ProcStat& s) { return s.ppid == parent; });
  return children.size() == 1 ? children[0] : 0;
}

// A working daemon ends the command within milliseconds of the hang-up; the
// bound only keeps a broken one from holding the test until its time limit.
constexpr std::chrono::seconds kOutlivedAfter{10};

// Polls until ready() holds, for up to kOutlivedAfter.
template <typename Ready>
bool soonAfterTheHangUp(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kOutlivedAfter;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::usleep(1000);
  }
  return true;
}

// Ends the group of a command that outlived its caller, and its daemon.
void endOutlived(pid_t group, pid_t daemon) {
  if (group != 0) ::kill(-group, SIGKILL);
  ::kill(daemon, SIGKILL);
}

// How the daemon's output reaches the test, and how the test goes away.
enum class Reader { stdoutPipe, stderrPipe, stdoutSocket, stderrSocket };

// One end for the daemon, one the test holds (close-on-exec, so that only
// the test ever holds it) and closes to hang up.
struct Channel {
  int daemonEnd = -1;
  int testEnd = -1;
  ~Channel() {
    for (int fd : {daemonEnd, testEnd}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void hangUp() {
    ::close(testEnd);
    testEnd = -1;
  }
};

void open(Channel& c, bool socket) {
  int fds[2];
  if (socket) {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    c.daemonEnd = fds[0];
    c.testEnd = fds[1];
  } else {
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    c.daemonEnd = fds[1];
    c.testEnd = fds[0];
  }
}

struct Filter {
  std::string name;
  Words denials;  // empty: no filter
};

// The pidfd from the clone; from pidfd_open where the clone may not give
// one; none at all, the child looked at between polls.
const Filter kFilters[] = {{"pidfd", {}},
                           {"pidfd_open", {"clone_pidfd=EINVAL"}},
                           {"no_pidfd_ENOSYS", {"clone_pidfd=ENOSYS", "pidfd_open=ENOSYS"}},
                           {"no_pidfd_EPERM", {"clone_pidfd=EPERM", "pidfd_open=EPERM"}}};

class HangUpTest : public LeakCheckedTest, public ::testing::WithParamInterface<Filter> {
 protected:
  // vornd with `input`, under the case's filter, stdout and stderr on
  // /dev/null unless the test sets them.
  ProcessOptions daemon(const std::string& input) {
    // From a file, since the tests act on the daemon while it runs, before
    // runProcess would feed an input pipe.
    ProcessOptions o = daemonWith("");
    if (inputFd_ >= 0) ::close(inputFd_);
    inputFd_ = ::open(dir.write("input", input).c_str(), O_RDONLY | O_CLOEXEC);
    o.stdinFd = inputFd_;
    o.stdoutFd = devNull_;
    o.stderrFd = devNull_;
    o.timeout = std::chrono::seconds(60);
    if (GetParam().denials.empty()) return o;
    return underSyscallFilter(std::move(o), GetParam().denials, DENY_SYSCALLS_PATH);
  }

  // The frame that must not run after a hang-up.
  std::string laterFrame() const { return execFrame({"touch", dir.file("later")}); }
  bool laterRan() const { return std::filesystem::exists(dir.file("later")); }

  // Waits until the command of `daemon` runs with `members` processes in its
  // group, its first one in `state`, and yields the group.
  pid_t commandGroup(pid_t daemon, std::size_t members, char state) {
    pid_t group = 0;
    EXPECT_TRUE(eventually([&] {
      group = onlyChildOf(daemon);
      ProcStat leader;
      return group != 0 && livingInGroup(group).size() == members && readStat(group, leader) &&
             (state == 0 || leader.state == state);
    })) << "the command did not start";
    return group;
  }

  // Waits until nothing of the group lives, then reaps the members that the
  // test, as subreaper, inherited.
  void expectGroupGone(pid_t group) {
    EXPECT_TRUE(eventually([&] { return livingInGroup(group).empty(); })) << "the command's group runs on";
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
  }

  TempDir dir;
  int devNull_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int inputFd_ = -1;
  ~HangUpTest() override { ::close(devNull_); }  // opened before the fixture counts descriptors
  void TearDown() override {
    if (inputFd_ >= 0) ::close(inputFd_);
    LeakCheckedTest::TearDown();
  }
};

struct Command {
  std::string name;
  std::string frame;
  std::size_t members;  // processes in its group once it runs
  char state;           // the state to wait for, 0 for any
};

// A command that writes nothing, a pipeline, and one that stops itself
// (only the SIGCONT after the SIGHUP lets it take the hang-up).
const Command kCommands[] = {
    {"exec sleep", execFrame({"sleep", "100"}), 1, 0},
    {"sh pipeline", frameBytes("sh", {"sleep 100 | cat"}), 3, 0},
    {"stopped", frameBytes("sh", {"kill -STOP $$"}), 1, 'T'},
};

TEST_P(HangUpTest, TheReaderGoingAwayEndsTheWholeCommandAndTheFramesAfterIt) {
  const std::vector<std::pair<std::string, Reader>> readers = {{"stdout pipe", Reader::stdoutPipe},
                                                               {"stderr pipe", Reader::stderrPipe},
                                                               {"stdout socket", Reader::stdoutSocket},
                                                               {"stderr socket", Reader::stderrSocket}};
  for (const auto& [readerName, reader] : readers) {
    for (const Command& command : kCommands) {
      SCOPED_TRACE(readerName + ", " + command.name);
      std::filesystem::remove(dir.file("later"));
      Channel channel;
      open(channel, reader == Reader::stdoutSocket || reader == Reader::stderrSocket);
      ProcessOptions o = daemon(command.frame + laterFrame());
      (reader == Reader::stdoutPipe || reader == Reader::stdoutSocket ? o.stdoutFd : o.stderrFd) = channel.daemonEnd;
      pid_t group = 0;
      bool outlived = false;
      o.onStart = [&](pid_t pid) {
        group = commandGroup(pid, command.members, command.state);
        channel.hangUp();
        if (group != 0 && !soonAfterTheHangUp([&] { return livingInGroup(group).empty(); })) {
          outlived = true;
          endOutlived(group, pid);
        }
      };
      const ProcessResult r = runProcess(o);
      if (outlived) {
        ADD_FAILURE() << "the command outlived its caller: its group (" << group << ") still ran "
                      << kOutlivedAfter.count() << " s after the reader of vornd's output went away";
        expectGroupGone(group);
        return;
      }
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.exitCode(), 255) << "the command ends by SIGHUP";
      EXPECT_FALSE(laterRan());
      if (group != 0) expectGroupGone(group);
    }
  }
}

// A command that ignores SIGHUP runs on to its own end, and the daemon waits
// for it: nohup, or SIGHUP ignored when vornd started. The SIGCONT that follows
// the SIGHUP is what shows the command that the hang-up came.
TEST_P(HangUpTest, ACommandThatIgnoresTheHangUpRunsToItsEnd) {
  // "ready" says that the trap is set: a SIGCONT before it would pass unseen.
  const std::string untilContinued =
      "trap 'touch cont' CONT; touch ready; while [ ! -e cont ]; do sleep 0.01; done; echo ran >ran";
  struct Case {
    std::string name;
    std::string frame;
    bool ignoredAtStart;
  };
  const std::vector<Case> cases = {
      {"nohup", execFrame({"nohup", "sh", "-c", untilContinued}), false},
      {"ignored at start", frameBytes("sh", {untilContinued}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"later", "cont", "ran", "ready"}) std::filesystem::remove(dir.file(name));
    Channel channel;
    open(channel, false);
    ProcessOptions o = daemon(c.frame + laterFrame());
    o.cwd = dir.path();
    o.stdoutFd = channel.daemonEnd;
    if (c.ignoredAtStart) o.ignoredSignals = {SIGHUP};
    bool untold = false;
    pid_t group = 0;
    o.onStart = [&](pid_t pid) {
      EXPECT_TRUE(eventually([&] {
        group = onlyChildOf(pid);
        return group != 0 && std::filesystem::exists(dir.file("ready"));
      }));
      channel.hangUp();
      if (group != 0 && !soonAfterTheHangUp([&] { return std::filesystem::exists(dir.file("cont")); })) {
        untold = true;
        endOutlived(group, pid);
      }
    };
    const ProcessResult r = runProcess(o);
    if (untold) {
      ADD_FAILURE() << "no hang-up reached the command " << kOutlivedAfter.count()
                    << " s after the reader of vornd's output went away: no SIGCONT came";
      expectGroupGone(group);
      return;
    }
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode(), 0);
    EXPECT_EQ(readFile(dir.file("ran")), "ran\n");
    EXPECT_FALSE(laterRan());
  }
}

// A pipe the command has filled, and a regular file or /dev/null, are no
// hang-up: every frame runs, every byte arrives.
TEST_P(HangUpTest, AFullPipeOrAFileIsNoHangUp) {
  constexpr std::size_t kBytes = 1 << 20;
  Channel channel;
  open(channel, false);
  ProcessOptions o = daemon(execFrame({"head", "-c", std::to_string(kBytes), "/dev/zero"}) + laterFrame());
  o.stdoutFd = channel.daemonEnd;
  std::size_t received = 0;
  o.onStart = [&](pid_t pid) {
    // Full: the command is blocked in its write, and the daemon stays.
    const int capacity = ::fcntl(channel.testEnd, F_GETPIPE_SZ);
    EXPECT_TRUE(eventually([&] {
      int queued = 0;
      return ::ioctl(channel.testEnd, FIONREAD, &queued) == 0 && queued == capacity;
    }));
    EXPECT_NE(onlyChildOf(pid), 0);
    char buf[65536];
    ssize_t n;
    ::close(channel.daemonEnd);
    channel.daemonEnd = -1;
    while ((n = ::read(channel.testEnd, buf, sizeof buf)) > 0) received += static_cast<std::size_t>(n);
  };
  ProcessResult r = runProcess(o);
  EXPECT_EQ(r.exitCode(), 0);
  EXPECT_EQ(received, kBytes);
  EXPECT_TRUE(laterRan());

  // Files: the command outlives a few polls of the fallback, then the later frame runs.
  for (const bool outputToFile : {true, false}) {
    SCOPED_TRACE(outputToFile ? "stdout a file" : "stderr a file");
    std::filesystem::remove(dir.file("later"));
    const int file = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ProcessOptions f = daemon(frameBytes("sh", {"sleep 0.2; echo one; echo one >&2"}) + laterFrame());
    (outputToFile ? f.stdoutFd : f.stderrFd) = file;
    r = runProcess(f);
    ::close(file);
    EXPECT_EQ(r.exitCode(), 0);
    EXPECT_EQ(readFile(dir.file("out")), "one\n");
    EXPECT_TRUE(laterRan());
  }
}

INSTANTIATE_TEST_SUITE_P(Watch, HangUpTest, ::testing::ValuesIn(kFilters),
                         [](const ::testing::TestParamInfo<Filter>& p) { return p.param.name; });

}  // namespace
}  // namespace vorn::testing
