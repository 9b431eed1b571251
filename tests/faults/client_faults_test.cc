// vorn under faults, with a fake ssh first in an absolute PATH directory: an
// ssh that stops reading a frame of several MiB, an ssh killed by a signal,
// and signals sent to the client's process group while ssh runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/faults/leak_check.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_ssh.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/client_options.h"
#include "tests/support/process_runner.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

using Words = std::vector<std::string>;

constexpr std::size_t kWordSize = 128 * 1024 - 1;  // the kernel's limit for one argument, less its zero
constexpr std::size_t kWords = 40;                 // about 5 MiB of frame

// A command line of several MiB needs more room for arguments than the usual
// 8 MiB stack gives: the kernel allows a quarter of the stack limit that the
// program starts with (which the client inherits from this test), and never
// more than 6 MiB.
class RoomForArguments {
 public:
  RoomForArguments() {
    ::getrlimit(RLIMIT_STACK, &saved_);
    rlimit wider = saved_;
    const rlim_t wanted = rlim_t{64} << 20;
    if (wider.rlim_cur != RLIM_INFINITY && wider.rlim_cur < wanted) {
      wider.rlim_cur = wider.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, wider.rlim_max);
    }
    ok_ = ::setrlimit(RLIMIT_STACK, &wider) == 0 &&
          (wider.rlim_cur == RLIM_INFINITY || wider.rlim_cur / 4 > kWords * (kWordSize + 64) + 4096);
  }
  ~RoomForArguments() { ::setrlimit(RLIMIT_STACK, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// Whether /proc says that the process ignores the signal.
bool ignores(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

class ClientFaultTest : public LeakCheckedTest {
 protected:
  // Lets the fake ssh tell its pid once it got where the test wants it: a
  // builtin, in one write, so that no process of its own is left to end.
  static std::string announcePid() { return "echo $$ > \"$out/pid\""; }

  pid_t sshPid() const {
    std::ifstream file(dir.file("pid"));
    pid_t pid = 0;
    file >> pid;
    return pid;
  }
  bool sshAnnounced() const {
    const std::string text = std::filesystem::exists(dir.file("pid")) ? readFile(dir.file("pid")) : "";
    return !text.empty() && text.back() == '\n';
  }

  // vorn H COMMAND...
  ProcessOptions client(Words command, const std::string& path) const {
    command.insert(command.begin(), "H");
    return clientWith(command, path);
  }

  // Waits until a process that the client started is gone. The test reaps it
  // when it outlived the client and came to this subreaper, and returns its
  // wait status then; nothing when the client reaped it first.
  static std::optional<int> awaitGone(pid_t pid) {
    std::optional<int> reaped;
    const bool gone = eventually([&] {
      int status = 0;
      const pid_t rc = ::waitpid(pid, &status, WNOHANG);
      if (rc == pid) reaped = status;
      return rc == pid || (rc < 0 && errno == ECHILD && ::kill(pid, 0) != 0);
    });
    EXPECT_TRUE(gone) << "pid " << pid << " is still running";
    return reaped;
  }

  TempDir dir;
};

TEST_F(ClientFaultTest, AnSshThatStopsReadingASeveralMebibyteFrame) {
  RoomForArguments room;
  if (!room.ok()) GTEST_SKIP() << "the stack limit cannot be raised for a command line of several MiB";
  const Words command = bigCommand(kWords);
  const std::string frame = execFrame(command);
  ASSERT_GT(frame.size(), std::size_t{5} << 20);
  const std::string half = std::to_string(frame.size() / 2);
  struct Case {
    std::string body;
    std::string out;
    int status;
    bool readsAll = false;
  };
  const std::vector<Case> cases = {
      {"cat > \"$out/stdin\"", "", 0, true},
      {"head -c " + half + " > /dev/null; exit 0", "", 0},
      {"head -c " + half + " > /dev/null; exit 7", "", 7},
      {"head -c " + half + " > /dev/null; exec 0<&-; echo runs on; exit 0", "runs on\n", 0},
      {"exec 0<&-; sleep 0.1; echo never read; exit 3", "never read\n", 3},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.file("stdin"));
    const ProcessResult r = runProcess(client(command, fakeSsh(dir, c.body)));
    EXPECT_FALSE(r.timedOut) << c.body;
    EXPECT_EQ(r.termSignal(), 0) << c.body;
    EXPECT_EQ(r.exitCode(), c.status) << c.body;
    EXPECT_EQ(r.out, c.out) << c.body;
    EXPECT_EQ(r.err, "") << c.body;
    if (c.readsAll) {
      EXPECT_TRUE(readFile(dir.file("stdin")) == frame) << "the whole frame did not arrive unchanged";
    }
  }
}

TEST_F(ClientFaultTest, AnSshKilledByASignalGives255) {
  RoomForArguments room;
  const bool big = room.ok();
  const Words command = big ? bigCommand(kWords) : Words{"true"};
  const std::string half = std::to_string(execFrame(command).size() / 2);
  // Killed while the client's feed is blocked on a full pipe, and killed after
  // it has read the whole frame.
  const std::vector<std::string> bodies = {
      "head -c " + half + " > /dev/null; " + announcePid() + "; exec sleep 300",
      "cat > /dev/null; " + announcePid() + "; exec sleep 300",
  };
  for (const int signal : {SIGKILL, SIGTERM, SIGHUP, SIGINT}) {
    for (const std::string& body : bodies) {
      std::filesystem::remove(dir.file("pid"));
      ProcessOptions o = client(command, fakeSsh(dir, body));
      o.onStart = [&](pid_t) {
        ASSERT_TRUE(eventually([&] { return sshAnnounced(); }));
        ::kill(sshPid(), signal);
      };
      const ProcessResult r = runProcess(o);
      EXPECT_EQ(r.termSignal(), 0) << strsignal(signal) << ": " << body;
      EXPECT_EQ(r.exitCode(), 255) << strsignal(signal) << ": " << body;
      EXPECT_EQ(r.err, "") << strsignal(signal) << ": " << body;
    }
  }
}

TEST_F(ClientFaultTest, SignalsToTheProcessGroupEndClientAndSsh) {
  RoomForArguments room;
  const Words command = room.ok() ? bigCommand(kWords) : Words{"true"};
  const std::string half = std::to_string(execFrame(command).size() / 2);
  const std::vector<std::string> bodies = {
      "head -c " + half + " > /dev/null; " + announcePid() + "; exec sleep 300",
      "cat > /dev/null; " + announcePid() + "; exec sleep 300",
  };
  // An ignored SIGTERM at start does not keep either from ending by it.
  struct Case {
    int signal;
    std::vector<int> ignoredAtStart;
  };
  for (const Case& c : std::vector<Case>{{SIGINT, {}}, {SIGTERM, {}}, {SIGHUP, {}}, {SIGTERM, {SIGTERM}}}) {
    const int signal = c.signal;
    for (const std::string& body : bodies) {
      std::filesystem::remove(dir.file("pid"));
      ProcessOptions o = client(command, fakeSsh(dir, body));
      o.newProcessGroup = true;
      o.ignoredSignals = c.ignoredAtStart;
      pid_t ssh = 0;
      o.onStart = [&](pid_t clientPid) {
        ASSERT_TRUE(eventually([&] { return sshAnnounced(); }));
        ssh = sshPid();
        ::kill(-clientPid, signal);  // as a terminal sends it to the foreground job
      };
      const ProcessResult r = runProcess(o);
      EXPECT_EQ(r.termSignal(), signal) << strsignal(signal) << ": " << body;
      EXPECT_EQ(r.err, "") << strsignal(signal) << ": " << body;
      ASSERT_GT(ssh, 0);
      // ssh got the same signal and ended by it too, unless the client ended
      // first and the parent-death signal, SIGTERM, reached ssh before it.
      if (const std::optional<int> sshStatus = awaitGone(ssh)) {
        EXPECT_TRUE(WIFSIGNALED(*sshStatus) && (WTERMSIG(*sshStatus) == signal || WTERMSIG(*sshStatus) == SIGTERM))
            << strsignal(signal) << ": " << body << ", status " << *sshStatus;
      }
    }
  }
}

TEST_F(ClientFaultTest, AnIgnoredSigintStaysIgnoredInClientAndSsh) {
  // Started with SIGINT ignored (a background job of a shell without job
  // control), neither the client nor ssh ends by it; ssh's end still ends the client.
  const std::string bin = fakeSsh(dir, "cat > /dev/null; " + announcePid() + "; exec sleep 300");
  ProcessOptions o = client({"true"}, bin);
  o.newProcessGroup = true;
  o.ignoredSignals = {SIGINT};
  o.onStart = [&](pid_t clientPid) {
    ASSERT_TRUE(eventually([&] { return sshAnnounced(); }));
    ::kill(-clientPid, SIGINT);
    // ssh (now sleep, which keeps what it inherited) has SIGINT ignored, so
    // it outlives the signal; the test ends it by its pid.
    EXPECT_TRUE(ignores(sshPid(), SIGINT));
    ::kill(sshPid(), SIGTERM);
  };
  const ProcessResult r = runProcess(o);
  EXPECT_EQ(r.termSignal(), 0);
  EXPECT_EQ(r.exitCode(), 255);  // ssh ended by SIGTERM, not by the SIGINT
}

}  // namespace
}  // namespace vorn::testing
