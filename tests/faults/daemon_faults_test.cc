// vornd under faults: closed standard descriptors, a standard error nobody
// reads, signals while it reads, commands that leave processes behind,
// programs that cannot start, and inputs of extreme shape and size.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/unique_fd.h"
#include "tests/faults/leak_check.h"
#include "tests/support/eventually.h"
#include "tests/support/probe_report.h"
#include "tests/support/daemon_options.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/process_runner.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

std::string frame(const std::string& mode, const std::vector<std::string>& fields) { return frameBytes(mode, fields); }

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "write: " << std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

class DaemonFaultTest : public LeakCheckedTest {};

// --- closed standard descriptors ---------------------------------------------

TEST_F(DaemonFaultTest, AClosedStandardDescriptorIsOpenedOnDevNull) {
  struct Case {
    int closed;
    std::string input;
    std::string out, err;
    int status;
  };
  const std::vector<Case> cases = {
      // Standard input closed reads as empty: nothing runs, nothing is said.
      {0, frame("sh", {"echo ran"}), "", "", 1},
      // Standard output closed: the command writes into /dev/null, its status stands.
      {1, frame("sh", {"t=$(readlink /proc/$$/fd/1); echo $t >&2; echo lost; exit 3"}), "", "/dev/null\n", 3},
      // Standard error closed: the daemon's own line goes nowhere, it is not killed.
      {2, frame("EXEC", {"true"}), "", "", 1},
      {2, frame("exec", {"nosuch"}) + frame("sh", {"echo next"}), "next\n", "", 1},
      {2, frame("sh", {"t=$(readlink /proc/$$/fd/2); echo $t; echo lost >&2; exit 4"}), "/dev/null\n", "", 4},
  };
  for (const Case& c : cases) {
    ProcessOptions o = daemonWith(c.input);
    o.closedFds = {c.closed};
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.out, c.out) << "fd " << c.closed << " closed, input " << c.input;
    EXPECT_EQ(r.err, c.err) << "fd " << c.closed << " closed, input " << c.input;
    EXPECT_EQ(r.exitCode(), c.status) << "fd " << c.closed << " closed, input " << c.input;
  }
}

TEST_F(DaemonFaultTest, WithADescriptorClosedTheChildStillGetsExactlyThree) {
  // Whichever of 1 and 2 was closed, the descriptor the daemon opened in its
  // place is the only one there, and no other reaches the command.
  for (const int closed : {1, 2}) {
    ProcessOptions o = daemonWith(frame("sh", {closed == 1 ? "exec probe >&2" : "exec probe"}));
    o.closedFds = {closed};
    const ProcessResult r = runProcess(o);
    ASSERT_EQ(r.exitCode(), 0) << "fd " << closed << ": " << r.err;
    const ProbeReport report = parseProbeReport(closed == 1 ? r.err : r.out);
    EXPECT_EQ(report.fds, (std::set<int>{0, 1, 2})) << "fd " << closed << " closed";
  }
}

// --- a reader that is gone ---------------------------------------------------

TEST_F(DaemonFaultTest, AGoneStandardErrorReaderEndsTheDaemonOnlyWhenItMustWrite) {
  TempDir dir;
  const std::string marker = dir.file("second-frame-ran");
  struct Case {
    std::string name;
    std::string input;
    std::vector<int> ignored, blocked;
    int signal;  // the signal that must end the daemon, or 0
    int status;  // the exit status otherwise
  };
  const std::vector<Case> cases = {
      {"unknown mode", frame("EXEC", {"true"}), {}, {}, SIGPIPE, 0},
      {"not found", frame("exec", {"nosuch"}), {}, {}, SIGPIPE, 0},
      {"no fields", frame("exec", {}), {}, {}, SIGPIPE, 0},
      {"SIGPIPE ignored at start", frame("sh", {}), {SIGPIPE}, {}, SIGPIPE, 0},
      {"SIGPIPE blocked at start", frame("sh", {}), {}, {SIGPIPE}, SIGPIPE, 0},
      // It dies at its first line: a later frame never runs.
      {"nothing after it", frame("EXEC", {}) + frame("sh", {"touch " + marker}), {}, {}, SIGPIPE, 0},
      // A gone reader is a hang-up for the command, and the daemon is silent.
      {"silent, hung up", frame("exec", {"sleep", "100"}), {}, {}, 0, 255},
      {"silent, SIGHUP ignored at start", frame("sh", {"exit 5"}), {SIGHUP}, {}, 0, 5},
      {"malformed input", "4:exec,9:true,0:,", {}, {}, 0, 1},
      // The command gets SIGPIPE at its default: the shell dies writing.
      {"the command writes", frame("sh", {"echo x >&2; exit 6"}), {}, {}, 0, 255},
  };
  for (const Case& c : cases) {
    Pipe err = makePipe();
    err.read.reset();  // nobody will ever read it
    ProcessOptions o = daemonWith(c.input);
    o.stderrFd = err.write.get();
    o.ignoredSignals = c.ignored;
    o.blockedSignals = c.blocked;
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.termSignal(), c.signal) << c.name;
    if (c.signal == 0) {
      EXPECT_EQ(r.exitCode(), c.status) << c.name;
    }
    EXPECT_EQ(r.out, "") << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(DaemonFaultTest, AGoneStandardOutputReaderOnlyTouchesTheCommand) {
  // The daemon never writes its standard output; a command gets the hang-up
  // (or SIGPIPE from its own write), which the daemon reports as status 255
  // and no line.
  struct Case {
    std::string input;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {frame("sh", {"echo x; exit 6"}), 255}, {frame("exec", {"sleep", "100"}), 255}, {frame("EXEC", {}), 1}}) {
    Pipe out = makePipe();
    out.read.reset();
    ProcessOptions o = daemonWith(c.input);
    o.stdoutFd = out.write.get();
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.termSignal(), 0) << c.input;
    EXPECT_EQ(r.exitCode(), c.status) << c.input;
  }
}

// --- signals while reading ---------------------------------------------------

TEST_F(DaemonFaultTest, SignalsDuringTheReadLoseNoByte) {
  std::string big(100'000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('!' + i % 90);
  const std::vector<std::string> args = {"probe", big, "end"};
  const std::string input = frame("exec", args);

  Pipe in = makePipe();
  ProcessOptions o = daemonWith("");
  o.stdinFd = in.read.get();
  o.onStart = [&](pid_t pid) {
    // Only the daemon holds the read end now: were it gone, a write fails at
    // once instead of blocking on the full pipe for good.
    in.read.reset();
    std::string_view rest = input;
    const auto feed = [&](std::size_t n) {
      n = std::min(n, rest.size());
      writeAll(in.write.get(), rest.substr(0, n));
      rest.remove_prefix(n);
    };
    feed(1000);
    // The daemon has opened /dev/stdin anew (descriptor 3) and sleeps in its read.
    const std::string fd3 = "/proc/" + std::to_string(pid) + "/fd/3";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(fd3) && processState(pid) == 'S'; }));
    ::kill(pid, SIGSTOP);
    EXPECT_TRUE(eventually([&] { return processState(pid) == 'T'; }));
    feed(4096);  // fits the pipe while nobody reads
    ::kill(pid, SIGWINCH);
    ::kill(pid, SIGCONT);
    for (int i = 0; !rest.empty(); ++i) {
      ::kill(pid, SIGWINCH);
      if (i == 5) {
        ::kill(pid, SIGSTOP);
        ::kill(pid, SIGCONT);
      }
      feed(8192);
    }
    ::kill(pid, SIGWINCH);
    in.write.reset();
  };
  const ProcessResult r = runProcess(o);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.exitCode(), 0);
  const ProbeReport report = parseProbeReport(r.out);
  EXPECT_EQ(report.args, args);
  EXPECT_EQ(report.fds, (std::set<int>{0, 1, 2}));
}

TEST_F(DaemonFaultTest, AnIgnoredSigtermStillEndsTheDaemon) {
  // Started with SIGTERM ignored (and SIGHUP, which stays ignored), the
  // daemon is still ended by SIGTERM while it reads.
  Pipe in = makePipe();
  ProcessOptions o = daemonWith("");
  o.stdinFd = in.read.get();
  o.ignoredSignals = {SIGTERM, SIGHUP};
  o.timeout = std::chrono::seconds(20);
  o.onStart = [&](pid_t pid) {
    const std::string fd3 = "/proc/" + std::to_string(pid) + "/fd/3";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(fd3) && processState(pid) == 'S'; }));
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGTERM);
  };
  const ProcessResult r = runProcess(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.termSignal(), SIGTERM);
}

// --- processes left behind ---------------------------------------------------

TEST_F(DaemonFaultTest, ABackgroundChildHoldingTheOutputDoesNotHoldTheDaemon) {
  // The remote command leaves a process that keeps the output pipe open. The
  // daemon waits for its own child only; the runner gives up long before the
  // leftover would end, so a daemon that waited for it would time out.
  for (const std::string shellText : {"sleep 300 & echo $!", "(sleep 300 & echo $!)"}) {
    Pipe out = makePipe();
    ProcessOptions o = daemonWith(frame("sh", {shellText}));
    o.stdoutFd = out.write.get();
    o.stderrFd = out.write.get();
    o.timeout = std::chrono::seconds(60);
    const ProcessResult r = runProcess(o);
    EXPECT_FALSE(r.timedOut) << shellText;
    EXPECT_EQ(r.exitCode(), 0) << shellText;

    out.write.reset();
    ::fcntl(out.read.get(), F_SETFL, O_NONBLOCK);
    char buf[64] = {};
    const ssize_t n = ::read(out.read.get(), buf, sizeof buf - 1);
    ASSERT_GT(n, 0) << shellText;
    const pid_t leftover = static_cast<pid_t>(std::stol(buf));
    // Still there after the daemon ended, reparented to this test: the leftover
    // is the command's doing, so the test ends it by its pid.
    const std::vector<pid_t> children = remainingChildren();
    EXPECT_NE(std::find(children.begin(), children.end(), leftover), children.end()) << shellText;
    ::kill(leftover, SIGKILL);
    ::waitpid(leftover, nullptr, 0);
  }
}

// --- programs that cannot start ----------------------------------------------

TEST_F(DaemonFaultTest, ProgramsThatCannotStartGiveTheirLineAndTheNextFrameRuns) {
  TempDir dir;
  const std::string bin = dir.file("bin");
  std::filesystem::create_directories(bin + "/adir");
  dir.write("bin/plain", "#!/bin/sh\necho plain\n", 0644);
  dir.write("bin/nointerp", "#!/nonexistent/interpreter\n", 0755);
  dir.write("bin/sh", "#!/bin/sh\n", 0644);
  dir.write("later/plain", "#!/bin/sh\necho later\n", 0755);
  std::filesystem::create_symlink(dir.file("nowhere"), bin + "/dangling");
  const std::string notFound = ": executable file not found in $PATH\n";
  struct Case {
    std::string first;  // the frame that cannot start
    std::string path;   // the daemon's PATH
    std::string out;    // what the command of the first frame writes
    std::string err;
    int status;
  };
  const std::vector<Case> cases = {
      // A name with a slash is used as it is, and the system says why not.
      {frame("exec", {bin + "/adir"}), kPath, "", "vornd: fork/exec " + bin + "/adir: permission denied\n", 1},
      {frame("exec", {bin + "/plain"}), kPath, "", "vornd: fork/exec " + bin + "/plain: permission denied\n", 1},
      {frame("exec", {"./bin/plain"}), kPath, "", "vornd: fork/exec ./bin/plain: permission denied\n", 1},
      {frame("exec", {bin + "/dangling"}), kPath, "",
       "vornd: fork/exec " + bin + "/dangling: no such file or directory\n", 1},
      {frame("exec", {bin + "/nointerp"}), kPath, "",
       "vornd: fork/exec " + bin + "/nointerp: no such file or directory\n", 1},
      // A name without one is searched; files that do not qualify are passed over.
      {frame("exec", {"adir"}), bin + ":" + kPath, "", "vornd: exec: \"adir\"" + notFound, 1},
      {frame("exec", {"plain"}), bin + ":" + kPath, "", "vornd: exec: \"plain\"" + notFound, 1},
      {frame("exec", {"dangling"}), bin + ":" + kPath, "", "vornd: exec: \"dangling\"" + notFound, 1},
      {frame("sh", {"echo never"}), bin, "", "vornd: exec: \"sh\"" + notFound, 1},
      {frame("exec", {"plain"}), bin + ":" + dir.file("later") + ":" + kPath, "later\n", "", 0},
      // A qualifying script is started, and its missing interpreter is the system's answer.
      {frame("exec", {"nointerp"}), bin + ":" + kPath, "",
       "vornd: fork/exec " + bin + "/nointerp: no such file or directory\n", 1},
  };
  for (const Case& c : cases) {
    // The second frame names its program by path, so that it runs under every PATH.
    ProcessOptions o = daemonWith(c.first + frame("exec", {"/bin/echo", "next"}));
    o.env = std::vector<std::string>{"PATH=" + c.path};
    o.cwd = dir.path();
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.err, c.err) << c.first << " with PATH=" << c.path;
    EXPECT_EQ(r.out, c.out + "next\n") << c.first << " with PATH=" << c.path;
    EXPECT_EQ(r.exitCode(), c.status) << c.first << " with PATH=" << c.path;
  }
}

// --- inputs of extreme shape and size -----------------------------------------

TEST_F(DaemonFaultTest, AMillionEmptyNetstringsAreSkipped) {
  std::string input;
  input.reserve(3'000'100);
  for (int i = 0; i < 1'000'000; ++i) input += "0:,";
  input += frame("exec", {"probe", "after"});
  const ProcessResult r = runProcess(daemonWith(input));
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.exitCode(), 0);
  const ProbeReport report = parseProbeReport(r.out);
  EXPECT_EQ(report.args, (std::vector<std::string>{"probe", "after"}));
  EXPECT_EQ(report.fds, (std::set<int>{0, 1, 2}));
}

std::string padded(const std::string& payload, std::size_t digits) {
  const std::string length = std::to_string(payload.size());
  return std::string(digits - length.size(), '0') + length + ":" + payload + ",";
}

TEST_F(DaemonFaultTest, LengthFieldsOfTenThousandDigits) {
  const std::size_t d = 10'000;
  const std::string then = frame("sh", {"echo ran"});
  struct Case {
    std::string name;
    std::string input;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {"a huge value", "1" + std::string(d - 1, '0') + ":x," + then, "", 1},
      {"all nines", std::string(d, '9') + ":x," + then, "", 1},
      {"a huge value behind a sign", "+" + std::string(d, '7') + ":x," + then, "", 1},
      {"zeros, then more than follows", std::string(d - 10, '0') + "1000000000:short," + then, "", 1},
      {"zeros, then int64 max", std::string(d - 19, '0') + "9223372036854775807:x," + then, "", 1},
      {"zeros only: a valid length",
       padded("exec", d) + padded("echo", d) + padded("ok", d) + std::string(d, '0') + ":,", "ok\n", 0},
      {"minus and zeros: an empty netstring", "-" + std::string(d, '0') + ":," + then, "ran\n", 0},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runProcess(daemonWith(c.input));
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.exitCode(), c.status) << c.name;
  }
}

std::uint64_t availableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key;) {
    std::uint64_t kib = 0;
    meminfo >> kib;
    if (key == "MemAvailable:") return kib * 1024;
    meminfo.ignore(1 << 10, '\n');
  }
  return 0;
}

TEST_F(DaemonFaultTest, AGibibyteInputWithAMalformedTail) {
  constexpr off_t kSize = off_t{1} << 30;
  TempDir dir;
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &fs), 0);
  // The tail is a hole, so the file needs little disk; the daemon holds it all
  // in memory, so it needs that much free.
  if (static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < 2 * static_cast<std::uint64_t>(kSize) ||
      availableMemory() < 4 * static_cast<std::uint64_t>(kSize)) {
    GTEST_SKIP() << "needs 2 GiB of disk and 4 GiB of memory";
  }
  const std::string path = dir.write("input", frame("sh", {"echo ran; exit 3"}));
  ASSERT_EQ(::truncate(path.c_str(), kSize), 0);
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  ProcessOptions o = daemonWith("");
  o.stdinFd = file.get();
  const ProcessResult r = runProcess(o);
  EXPECT_EQ(r.out, "ran\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode(), 3);
}

}  // namespace
}  // namespace vorn::testing
