// The programs on hosts whose seccomp filter refuses newer system calls, as
// container runtimes do: clone3 (which the C library's posix_spawn uses),
// faccessat2 (its execute check) and pidfd_open (how the client watches ssh),
// answered with EPERM as older runtimes do and with ENOSYS as newer ones and
// older kernels do. Under each, every frame runs with its exact output,
// message and status, and nothing is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/call/vornd_finder.h"
#include "common/platform/launch.h"
#include "netstring/frame_words.h"
#include "netstring/guard.h"
#include "tests/faults/leak_check.h"
#include "tests/support/daemon_options.h"
#include "tests/support/fake_ssh.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/probe_report.h"
#include "tests/support/client_options.h"
#include "tests/support/process_runner.h"
#include "tests/support/syscall_filter.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

using Words = std::vector<std::string>;

// Runs o's program under deny_syscalls with these denials.
ProcessOptions filtered(ProcessOptions o, const Words& denials) {
  return underSyscallFilter(std::move(o), denials, DENY_SYSCALLS_PATH);
}

std::string label(const Words& denials) {
  std::string out;
  for (const std::string& d : denials) out += (out.empty() ? "" : " ") + d;
  return out;
}

// Where clone_pidfd is refused, a clone without that flag still passes. The last entry refuses
// every call at once, so that a fallback that itself leans on another refused call shows up too.
const std::vector<Words> kLaunchFilters = {
    {"clone3=EPERM"},
    {"clone3=ENOSYS"},
    {"faccessat2=EPERM"},
    {"faccessat2=ENOSYS"},
    {"clone_pidfd=EINVAL"},
    {"clone3=EPERM", "faccessat2=EPERM", "faccessat=EPERM", "clone_pidfd=EPERM", "pidfd_open=EPERM"},
};

// Signal n sits at bit n - 1 of the probe's masks: SIGHUP (1) gives 0x1. The 64-bit one matters,
// since signals up to 64 would shift an int out of range.
std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

// The signals ignored at start-up that a child still finds ignored. The
// POSIX backend falls back to a fork child where glibc's posix_spawn fails on
// a refused clone3, and glibc's sigaction cannot reset the two signals it
// keeps for itself (32 and 33): a limitation of that build alone, told in
// vorn(1).
std::uint64_t keptIgnored(const Words& denials, std::uint64_t kept) {
  const bool forkChild = std::string_view(platform::kBackendName) == "posix" &&
                         std::find(denials.begin(), denials.end(), "clone3=EPERM") != denials.end();
  return forkChild ? kept | bit(32) | bit(33) : kept;
}

class RestrictedHostTest : public LeakCheckedTest {
 protected:
  TempDir dir;
};

// Checks the filter itself, so that a pass in the tests below cannot come from denials that never
// took effect.
TEST_F(RestrictedHostTest, TheFilterRefusesWhatItNames) {
  // The C library's posix_spawn fails when clone3 is refused with EPERM and
  // falls back on ENOSYS; dash's execute test fails when faccessat2 is refused.
  ProcessOptions spawn;
  spawn.program = "/usr/bin/python3";
  spawn.argv = {"python3", "-c", "import os; os.waitpid(os.posix_spawn('/bin/true', ['true'], {}), 0)"};
  ProcessOptions accessCheck;
  accessCheck.program = "/bin/sh";
  accessCheck.argv = {"sh", "-c", "test -x /bin/sh"};
  struct Case {
    // A reference, so the options it names have to outlive the table; filtered takes its argument
    // by value and leaves them unchanged from row to row.
    const ProcessOptions& options;
    Words denials;
    int status;
  };
  // The rows without denials show that each command succeeds by itself, so that the 1 in other
  // rows comes from the filter. Python ends with 1 on the uncaught exception from posix_spawn, and
  // test returns 1 for a false result.
  const std::vector<Case> cases = {
      {spawn, {}, 0},       {spawn, {"clone3=EPERM"}, 1},           {spawn, {"clone3=ENOSYS"}, 0},
      {accessCheck, {}, 0}, {accessCheck, {"faccessat2=EPERM"}, 1},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runProcess(filtered(c.options, c.denials));
    EXPECT_EQ(r.exitCode(), c.status) << c.options.argv.back() << " under " << label(c.denials) << ": " << r.err;
  }
}

TEST_F(RestrictedHostTest, TheDaemonRunsEveryFrame) {
  const std::string bin = dir.file("bin");
  dir.write("bin/tool", "#!/bin/sh\necho first\n", 0644);  // no execute bit: passed over
  dir.write("later/tool", "#!/bin/sh\necho later \"$@\"\n", 0755);
  dir.write("bin/owneronly", "#!/bin/sh\necho owner only\n", 0100);
  const std::string path = bin + ":" + dir.file("later") + ":" + kPath;
  const std::string notFound = ": executable file not found in $PATH\n";
  struct Case {
    std::string frame;
    std::string out;
    std::string err;
    int status;
  };
  const std::vector<Case> cases = {
      {execFrame({"echo", "a b", "$HOME"}), "a b $HOME\n", "", 0},
      {frameBytes("sh", {"echo $((6 * 7)) | cat; exit 3"}), "42\n", "", 3},
      {execFrame({"tool", "x"}), "later x\n", "", 0},
      {execFrame({"owneronly"}), "owner only\n", "", 0},
      {execFrame({"nosuch"}), "", "vornd: exec: \"nosuch\"" + notFound, 1},
      {execFrame({bin + "/tool"}), "", "vornd: fork/exec " + bin + "/tool: permission denied\n", 1},
      {execFrame({bin}), "", "vornd: fork/exec " + bin + ": permission denied\n", 1},
      {execFrame({"/bin/sh", "-c", "kill -9 $$"}), "", "", 255},
  };
  for (const Words& denials : kLaunchFilters) {
    for (const Case& c : cases) {
      ProcessOptions o = daemonWith(c.frame);
      o.env = Words{"PATH=" + path};
      const ProcessResult r = runProcess(filtered(o, denials));
      EXPECT_EQ(r.out, c.out) << c.frame << " under " << label(denials);
      EXPECT_EQ(r.err, c.err) << c.frame << " under " << label(denials);
      EXPECT_EQ(r.exitCode(), c.status) << c.frame << " under " << label(denials);
    }
  }
}

TEST_F(RestrictedHostTest, TheDaemonsChildGetsTheStartupState) {
  for (const Words& denials : kLaunchFilters) {
    ProcessOptions o = daemonWith(execFrame({"probe", "x"}));
    o.ignoredSignals = {SIGHUP, SIGUSR1, SIGPIPE, 32, 33, 64};
    o.blockedSignals = {SIGUSR2};
    const ProcessResult r = runProcess(filtered(o, denials));
    ASSERT_EQ(r.exitCode(), 0) << label(denials) << ": " << r.err;
    const ProbeReport report = parseProbeReport(r.out);
    EXPECT_EQ(report.args, (Words{"probe", "x"})) << label(denials);
    EXPECT_EQ(report.fds, (std::set<int>{0, 1, 2})) << label(denials);
    EXPECT_EQ(report.ignored, keptIgnored(denials, bit(SIGHUP))) << label(denials);
    EXPECT_EQ(report.blocked, bit(SIGUSR2)) << label(denials);
  }
}

class RestrictedClientTest : public RestrictedHostTest {
 protected:
  // vorn H COMMAND...
  ProcessOptions client(Words command, const std::string& path) const {
    // The command is a copy, so the insertion does not touch the caller's words.
    command.insert(command.begin(), "H");
    return clientWith(command, path);
  }
};

// The two added filters refuse both ways to a pidfd and leave clone3 and the execute check alone,
// so the client's watching of ssh is tested apart from the launch fallbacks.
std::vector<Words> clientFilters() {
  std::vector<Words> filters = kLaunchFilters;
  filters.push_back({"clone_pidfd=EPERM", "pidfd_open=EPERM"});
  filters.push_back({"clone_pidfd=ENOSYS", "pidfd_open=ENOSYS"});
  return filters;
}

TEST_F(RestrictedClientTest, TheClientFeedsSshAndEndsWithIt) {
  for (const Words& denials : clientFilters()) {
    const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"; exit 3");
    const ProcessResult r = runProcess(filtered(client({"echo", "a b"}, bin), denials));
    EXPECT_EQ(r.exitCode(), 3) << label(denials);
    EXPECT_EQ(r.err, "") << label(denials);
    // The frame in the command text, the guard on ssh's input.
    EXPECT_EQ(readFile(dir.file("stdin")), kGuard) << label(denials);
  }
}

TEST_F(RestrictedClientTest, TheClientEndsWithSshWhenALeftoverHoldsThePipe) {
  // Without a pidfd the client looks at ssh between waits for the pipe; the
  // leftover never reads, so only ssh's end can finish the feed.
  const Words command = bigCommand(12);
  for (const Words& denials : clientFilters()) {
    // A shell without job control gives a background command /dev/null as input, hence the detour
    // through descriptor 3 to hand it the real pipe. With its output on /dev/null and its spare
    // copy closed, sleep holds nothing of ssh's but that pipe's read end, so the client gets no
    // broken pipe when ssh exits with 5.
    const std::string bin =
        fakeSsh(dir, "exec 3<&0\nsleep 1000 <&3 >/dev/null 2>&1 3<&- &\necho $! > \"$out/leftover\"\nexit 5");
    const ProcessResult r = runProcess(filtered(client(command, bin), denials));
    EXPECT_FALSE(r.timedOut) << label(denials);
    EXPECT_EQ(r.exitCode(), 5) << label(denials);
    EXPECT_EQ(r.err, "") << label(denials);
    const pid_t leftover = std::stoi(readFile(dir.file("leftover")));
    // The kill succeeds only if the pid still exists, which shows that the client did not end
    // because the leftover had gone.
    ASSERT_EQ(::kill(leftover, SIGKILL), 0) << label(denials);
    // With ssh gone the leftover is a child of this process, the subreaper; unless it is reaped
    // here, TearDown would count it as left behind.
    while (::waitpid(leftover, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

TEST_F(RestrictedClientTest, SshIsFoundAndGetsTheStartupState) {
  std::filesystem::create_directories(dir.file("probe"));
  std::filesystem::create_symlink(PROBE_PATH, dir.file("probe/ssh"));
  dir.write("noexec/ssh", "#!/bin/sh\n", 0644);
  const std::string notFound = "vorn: exec: \"ssh\": executable file not found in $PATH\n";
  for (const Words& denials : clientFilters()) {
    ProcessOptions o = client({"true"}, dir.file("noexec") + ":" + dir.file("probe"));
    o.ignoredSignals = {SIGHUP, SIGTERM, SIGPIPE, 32, 33, 40};
    const ProcessResult r = runProcess(filtered(o, denials));
    ASSERT_EQ(r.exitCode(), 0) << label(denials) << ": " << r.err;
    const ProbeReport report = parseProbeReport(r.out);
    ASSERT_FALSE(report.args.empty()) << label(denials);
    EXPECT_EQ(report.args.front(), "ssh") << label(denials);
    ASSERT_GE(report.args.size(), 2u) << label(denials);
    EXPECT_EQ(report.args[report.args.size() - 2], vorndFinderCommand({}).front()) << label(denials);
    EXPECT_EQ(report.args.back(), encodeFrameWords(frameBytes("exec-null", {"true"})).front()) << label(denials);
    EXPECT_EQ(report.fds, (std::set<int>{0, 1, 2})) << label(denials);
    EXPECT_EQ(report.ignored, keptIgnored(denials, bit(SIGHUP))) << label(denials);

    const ProcessResult none = runProcess(filtered(client({"true"}, dir.file("noexec")), denials));
    EXPECT_EQ(none.exitCode(), 1) << label(denials);
    EXPECT_EQ(none.err, notFound) << label(denials);
  }
}

}  // namespace
}  // namespace vorn::testing
