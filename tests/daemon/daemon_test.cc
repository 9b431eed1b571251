// vornd as a process: frames on its standard input, commands run with its
// standard streams, its own lines and its exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/support/daemon_options.h"
#include "tests/support/eventually.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/probe_report.h"
#include "tests/support/process_runner.h"
#include "tests/support/subreaper_test.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

using namespace std::string_literals;

ProcessResult runDaemon(std::string input) { return runProcess(daemonWith(std::move(input))); }

std::string frame(const std::string& mode, const std::vector<std::string>& fields) { return frameBytes(mode, fields); }

// The daemon's line for a mode it does not know, given quoted: nothing
// behind the mode, whatever the mode is.
std::string unknownMode(const std::string& quoted) { return "vornd: unknown mode " + quoted + "\n"; }

// The calls a wait for input may sleep in: a read of a blocking descriptor,
// or a poll for a non-blocking one (arm64 and riscv64 have only ppoll).
const std::set<long> kInputWaits = {
#ifdef SYS_poll
    SYS_poll,
#endif
    SYS_ppoll, SYS_read};

// Whether the process has become vornd and sleeps in one of these system
// calls (the first field of /proc/PID/syscall); before its exec it runs the
// test's own code, which may sleep in anything. Under qemu-user the calls the
// kernel sees are the emulator's, in the host's numbers: there it is enough
// that the emulator runs vornd ("-0" in its words, as the launcher gives
// them) and sleeps.
bool waitsInSyscall(pid_t pid, const std::set<long>& calls) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string state;
  {
    std::ifstream stat(proc + "/stat");
    std::getline(stat, state);
    const std::size_t close = state.rfind(')');
    if (close == std::string::npos || close + 2 >= state.size() || state[close + 2] != 'S') return false;
  }
  if (VORN_EMULATED) {
    std::ifstream cmdline(proc + "/cmdline");
    const std::string words{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
    return words.find("\0-0\0"s) != std::string::npos;
  }
  std::error_code error;
  if (std::filesystem::read_symlink(proc + "/exe", error) != std::filesystem::canonical(VORND_PATH)) return false;
  std::ifstream syscall(proc + "/syscall");
  long number = -1;
  return (syscall >> number) && calls.count(number) != 0;
}

struct Case {
  std::string name;
  std::string input;
  std::string out;
  std::string err;
  int status;
};

class DaemonTest : public SubreaperTest {};

TEST_F(DaemonTest, RunsFramesAndEndsWithTheirStatus) {
  const std::vector<Case> cases = {
      {"empty input", "", "", "", 1},
      {"echo", "4:exec,4:echo,2:hi,0:,", "hi\n", "", 0},
      {"true", "4:exec,4:true,0:,", "", "", 0},
      {"sh exit 3", "2:sh,6:exit 3,0:,", "", "", 3},
      {"sh exit 7", frame("sh", {"exit 7"}), "", "", 7},
      {"killed by a signal", "2:sh,10:kill -9 $$,0:,", "", "", 255},
      {"only the first sh field", frame("sh", {"echo one", "echo two"}), "one\n", "", 0},
      {"sh argument 0", frame("sh", {"echo $0"}), "sh\n", "", 0},
      {"absolute path", frame("exec", {"/bin/echo", "a b", "c"}), "a b c\n", "", 0},
      {"bytes as they are", frame("exec", {"printf", "%s|", "$HOME", "*", "'\"", "\xff\xfe"}), "$HOME|*|'\"|\xff\xfe|",
       "", 0},
      {"unknown mode", "4:EXEC,4:true,0:,", "", unknownMode("\"EXEC\""), 1},
      {"mode with a blank", frame("exec ", {"true"}), "", unknownMode("\"exec \""), 1},
      {"mode with a tab", frame("a\tb", {}), "", unknownMode("\"a\\tb\""), 1},
      {"exec without fields", "4:exec,0:,", "", "vornd: exec mode with no args\n", 1},
      {"sh without fields", "2:sh,0:,0:,", "", "vornd: sh mode with no args\n", 1},
      {"not found", frame("exec", {"nosuch"}), "", "vornd: exec: \"nosuch\": executable file not found in $PATH\n", 1},
      {"missing relative path", frame("exec", {"./missing"}), "",
       "vornd: fork/exec ./missing: no such file or directory\n", 1},
      {"zero byte in an argument", frame("exec", {"/bin/echo", "a\0b"s}), "",
       "vornd: fork/exec /bin/echo: invalid argument\n", 1},
      {"frame then garbage", "2:sh,6:exit 4,0:,garbage", "", "", 4},
      {"frame then newline", "4:exec,4:true,0:,\n", "", "", 0},
      {"no terminator", "4:exec,4:true,", "", "", 1},
      {"length past the comma", "4:exec,5:true,0:,", "", "", 1},
      {"negative length first", "-1:,4:exec,4:true,0:,", "", "", 1},
      {"huge length", std::string(20, '9') + ":x,", "", "", 1},
      {"padded lengths", "+4:exec,04:echo," + std::string(21, '0') + "2:hi,-0:,", "hi\n", "", 0},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runDaemon(c.input);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.exitCode(), c.status) << c.name;
  }
}

TEST_F(DaemonTest, RunsEveryFrameInOrderAndReportsTheFirstFailure) {
  const std::vector<Case> cases = {
      {"all succeed", frame("sh", {"echo 1"}) + frame("sh", {"echo 2"}), "1\n2\n", "", 0},
      {"second runs after a failure", frame("sh", {"echo 1; exit 5"}) + frame("sh", {"echo 2"}), "1\n2\n", "", 5},
      {"first failure wins", frame("sh", {"exit 0"}) + frame("sh", {"exit 3"}) + frame("sh", {"exit 4"}), "", "", 3},
      {"a signal is 255", frame("sh", {"kill -9 $$"}) + frame("sh", {"exit 2"}), "", "", 255},
      {"own failure then success", frame("EXEC", {}) + frame("exec", {"true"}), "", unknownMode("\"EXEC\""), 1},
      {"an empty word splits the frame", "4:exec,4:echo,0:,2:hi,0:,", "\n", unknownMode("\"hi\""), 1},
      {"empty netstrings between frames", "0:,4:exec,4:true,0:,0:,0:,2:sh,6:exit 6,0:,", "", "", 6},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runDaemon(c.input);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.exitCode(), c.status) << c.name;
  }
}

TEST_F(DaemonTest, ArgumentsThatAreNoFrameAreRefusedAndTheInputIsNotRun) {
  ProcessOptions o = daemonWith(frame("sh", {"exit 9"}));
  o.argv = {"vornd", "--help", "-x", "4:exec,4:true,0:,"};
  const ProcessResult r = runProcess(o);
  EXPECT_EQ(r.exitCode(), 1);
  EXPECT_EQ(r.err,
            "vornd: no frame in the arguments: not the words of A-Z, a-z, 0-9, \"+\" and \"/\" that vorn sends: "
            "\"--help\" ...\n");
}

TEST_F(DaemonTest, ReadsARegularFileAsWellAsAPipe) {
  // Several MiB of skipped empty netstrings between two frames: every byte
  // is read before the first frame runs, and the second frame still runs.
  TempDir dir;
  std::string padding;
  for (int i = 0; i < 1'500'000; ++i) padding += "0:,";
  const std::string input = frame("exec", {"echo", "first"}) + padding + frame("exec", {"echo", "last"});
  dir.write("input", input);
  ProcessOptions o = daemonWith("");
  const int fd = ::open(dir.file("input").c_str(), O_RDONLY | O_CLOEXEC);
  o.stdinFd = fd;
  const ProcessResult fromFile = runProcess(o);
  ::close(fd);
  EXPECT_EQ(fromFile.exitCode(), 0);
  EXPECT_EQ(fromFile.out, "first\nlast\n");

  const ProcessResult fromPipe = runDaemon(input);
  EXPECT_EQ(fromPipe.exitCode(), 0);
  EXPECT_EQ(fromPipe.out, "first\nlast\n");
}

TEST_F(DaemonTest, AFailedReadRunsNothing) {
  // A directory opens but cannot be read.
  ProcessOptions o = daemonWith("");
  const int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  o.stdinFd = dir;
  const ProcessResult fromDir = runProcess(o);
  ::close(dir);
  EXPECT_EQ(fromDir.err, "vornd: read stdin: read /dev/stdin: is a directory\n");
  EXPECT_EQ(fromDir.exitCode(), 1);

  // With no descriptor to spare, neither the open nor the duplicate of
  // descriptor 0 can be had: the open's error is the one told. A dynamic
  // vornd (the sanitizer build) could not even be loaded that way.
  if (!VORND_STATIC) return;
  ProcessOptions starved = daemonWith(frame("exec", {"echo", "ran"}));
  starved.program = "/usr/bin/prlimit";
  starved.argv = {"prlimit", "--nofile=3:3", VORND_PATH};
  const ProcessResult r = runProcess(starved);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vornd: read stdin: open /dev/stdin: too many open files\n");
  EXPECT_EQ(r.exitCode(), 1);
}

// A socket of messages cannot be read exactly: each read takes a whole
// message and drops what it holds beyond the read. The daemon says so and
// runs nothing, rather than run what is left of a frame.
TEST_F(DaemonTest, RefusesASocketOfMessages) {
  TempDir dir;
  const std::string input = frame("exec", {"touch", dir.file("ran")});
  for (const auto& [type, name] : {std::pair{SOCK_SEQPACKET, "SOCK_SEQPACKET"}, std::pair{SOCK_DGRAM, "SOCK_DGRAM"}}) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(::write(pair[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ProcessOptions o = daemonWith("");
    o.stdinFd = pair[0];
    const ProcessResult r = runProcess(o);
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(r.err, std::string("vornd: read stdin: the input is a ") + name +
                         " socket, whose reads drop the rest of each message; vornd reads a byte stream only\n");
    EXPECT_EQ(r.exitCode(), 1) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran"))) << name;
  }
}

// What ssh servers hand over as standard input: Dropbear and tinysshd, run
// as root, give a non-root login pipes that belong to root with mode 600,
// which it cannot open by name; some servers give a socket, which cannot be
// opened by name at all, and may have made it non-blocking.
TEST_F(DaemonTest, ReadsWhateverTheServerHandsOver) {
  const std::string input = frame("exec", {"echo", "ran"});

  if (::geteuid() == 0) {
    // A pipe made by root, read by a daemon that runs as nobody.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    std::filesystem::copy_file(VORND_PATH, dir.file("vornd"));
    ::chmod(dir.file("vornd").c_str(), 0755);
    ProcessOptions o = daemonWith(input);
    o.program = "/usr/bin/setpriv";
    o.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", dir.file("vornd")};
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.err, "") << "a root-owned pipe";
    EXPECT_EQ(r.out, "ran\n") << "a root-owned pipe";
    EXPECT_EQ(r.exitCode(), 0) << "a root-owned pipe";
  }

  for (const bool nonBlocking : {false, true}) {
    const std::string label = nonBlocking ? "a non-blocking socket" : "a socket";
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    if (nonBlocking) {
      ASSERT_EQ(::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK), 0);
    }
    ProcessOptions o = daemonWith("");
    o.stdinFd = pair[0];
    // The frame comes only once the daemon waits for it: in read, or in poll
    // after a read of the non-blocking socket met EAGAIN. A daemon that took
    // EAGAIN for a failure, or for the end, would miss it.
    o.onStart = [&](pid_t pid) {
      const std::set<long>& waits = kInputWaits;
      EXPECT_TRUE(eventually([&] { return waitsInSyscall(pid, waits); })) << label;
      EXPECT_EQ(::write(pair[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
      ::shutdown(pair[1], SHUT_WR);
    };
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.out, "ran\n") << label;
    EXPECT_EQ(r.exitCode(), 0) << label;
    // The descriptor's flags are shared with the server: they stay its own.
    EXPECT_EQ((::fcntl(pair[0], F_GETFL) & O_NONBLOCK) != 0, nonBlocking) << label;
    ::close(pair[0]);
    ::close(pair[1]);
  }

  // A FIFO whose writer has gone (here: never came) is an empty input, at
  // once, instead of an open that waits for ever.
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const int fifo = ::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  ProcessOptions o = daemonWith("");
  o.stdinFd = fifo;
  o.timeout = std::chrono::seconds(20);
  const ProcessResult r = runProcess(o);
  ::close(fifo);
  EXPECT_FALSE(r.timedOut) << "a FIFO without a writer";
  EXPECT_EQ(r.err, "") << "a FIFO without a writer";
  EXPECT_EQ(r.exitCode(), 1) << "a FIFO without a writer";
}

TEST_F(DaemonTest, StartsProgramsByTheSearchRules) {
  TempDir dir;
  dir.write("bin/script", "#!/bin/sh\necho \"script $0 $*\"\n", 0755);
  dir.write("bin/textonly", "echo no interpreter line\n", 0755);
  dir.write("bin/noexec", "#!/bin/sh\n", 0644);
  dir.write("cwd/local", "#!/bin/sh\necho local\n", 0755);
  std::filesystem::create_directory(dir.file("bin/adir"));
  const std::string bin = dir.file("bin");
  struct SearchCase {
    std::string name;
    std::string path;
    std::string out;
    std::string err;
    int status;
  };
  const std::vector<SearchCase> cases = {
      // The system hands a script's interpreter the path that was executed.
      {"script", bin, "script " + bin + "/script a\n", "", 0},
      {"script", "/nonexistent:" + bin, "script " + bin + "/script a\n", "", 0},
      {bin + "/script", "", "script " + bin + "/script a\n", "", 0},
      {"textonly", bin, "", "vornd: fork/exec " + bin + "/textonly: exec format error\n", 1},
      {"noexec", bin + ":/usr/bin", "", "vornd: exec: \"noexec\": executable file not found in $PATH\n", 1},
      {"adir", bin, "", "vornd: exec: \"adir\": executable file not found in $PATH\n", 1},
      {"local", ":" + bin, "", "vornd: exec: \"local\": cannot run executable found relative to current directory\n",
       1},
      {"local", ".", "", "vornd: exec: \"local\": cannot run executable found relative to current directory\n", 1},
      {"local", bin, "", "vornd: exec: \"local\": executable file not found in $PATH\n", 1},
      {"./local", "", "local\n", "", 0},
      {"script", "", "", "vornd: exec: \"script\": executable file not found in $PATH\n", 1},
  };
  for (const SearchCase& c : cases) {
    ProcessOptions o = daemonWith(frame("exec", {c.name, "a"}));
    o.env = std::vector<std::string>{"PATH=" + c.path};
    o.cwd = dir.file("cwd");
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.out, c.out) << c.name << " in " << c.path;
    EXPECT_EQ(r.err, c.err) << c.name << " in " << c.path;
    EXPECT_EQ(r.exitCode(), c.status) << c.name << " in " << c.path;
  }

  // With PATH unset, nothing is found, not even sh.
  ProcessOptions unset = daemonWith(frame("sh", {"true"}));
  unset.env = std::vector<std::string>{};
  const ProcessResult r = runProcess(unset);
  EXPECT_EQ(r.err, "vornd: exec: \"sh\": executable file not found in $PATH\n");
  EXPECT_EQ(r.exitCode(), 1);
}

// A program name that looks like a shell text fails as any other name does:
// the launch failure's line and nothing behind it (the docs point to --sh).
TEST_F(DaemonTest, AProgramNameThatLooksLikeAShellTextFailsAsAnyName) {
  TempDir dir;
  dir.write("bin/my tool", "#!/bin/sh\necho my tool ran\n", 0755);
  const std::string note = "\n";
  const std::vector<Case> cases = {
      {"a path with blanks and &&", frame("exec", {"cd /tmp && ls"}), "",
       "vornd: fork/exec cd /tmp && ls: no such file or directory" + note, 1},
      {"a name with a blank", frame("exec", {"ls -l"}), "",
       "vornd: exec: \"ls -l\": executable file not found in $PATH" + note, 1},
      {"a streaming frame", frame("exec-stdin", {"ls -l"}), "",
       "vornd: exec: \"ls -l\": executable file not found in $PATH" + note, 1},
      {"an assignment", frame("exec", {"FOO=1"}), "", "vornd: exec: \"FOO=1\": executable file not found in $PATH" + note,
       1},
      {"a tab", frame("exec", {"echo\thi"}), "", "vornd: exec: \"echo\\thi\": executable file not found in $PATH" + note,
       1},
      {"a pipe", frame("exec", {"ps|grep"}), "", "vornd: exec: \"ps|grep\": executable file not found in $PATH" + note,
       1},
      {"an expansion", frame("exec", {"$HOME/run"}), "",
       "vornd: fork/exec $HOME/run: no such file or directory" + note, 1},
      {"a plain name", frame("exec", {"nosuch"}), "", "vornd: exec: \"nosuch\": executable file not found in $PATH\n",
       1},
      {"a plain path", frame("exec", {"./no-such_file.sh"}), "",
       "vornd: fork/exec ./no-such_file.sh: no such file or directory\n", 1},
      {"found and run", frame("exec", {"my tool"}), "my tool ran\n", "", 0},
      {"sh mode runs the text", frame("sh", {"cd / && echo \"in $PWD\""}), "in /\n", "", 0},
      // The directory's failure is not the program's.
      {"a directory that cannot be entered", settingsFrame("exec", {{"cd", "missing"}}, {"ls -l"}), "",
       "vornd: cd \"missing\": no such file or directory\n", 1},
  };
  for (const Case& c : cases) {
    ProcessOptions o = daemonWith(c.input);
    o.env = std::vector<std::string>{"PATH=" + dir.file("bin") + ":/usr/bin:/bin"};
    o.cwd = dir.path();
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.exitCode(), c.status) << c.name;
  }
}

// The command's process group lies in the daemon's session, so nothing
// keeps a job-control stop from stopping it; nobody would continue it.
TEST_F(DaemonTest, AJobControlStopIsAnsweredAsInAnOrphanedGroup) {
  const std::vector<Case> cases = {
      {"SIGTSTP", frame("sh", {"kill -TSTP $$; echo after"}), "after\n", "", 0},
      {"SIGTTIN", frame("sh", {"kill -TTIN $$; echo after"}), "after\n", "", 0},
      {"SIGTTOU", frame("sh", {"kill -TTOU $$; exit 4"}), "", "", 4},
      // The whole group stops, and the whole group goes on.
      {"the group", frame("sh", {"(kill -TSTP 0; echo member); echo leader"}), "member\nleader\n", "", 0},
      {"each stop", frame("sh", {"kill -TSTP $$; kill -TSTP $$; echo twice"}), "twice\n", "", 0},
      {"in exec mode, with settings", settingsFrame("exec", {{"env", "A=1"}}, {"sh", "-c", "kill -TSTP $$; echo $A"}),
       "1\n", "", 0},
  };
  for (const Case& c : cases) {
    ProcessOptions o = daemonWith(c.input);
    o.timeout = std::chrono::seconds(60);
    const ProcessResult r = runProcess(o);
    EXPECT_FALSE(r.timedOut) << c.name << ": the stop was not answered";
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.exitCode(), c.status) << c.name;
  }
}

// What an orphaned group keeps: SIGSTOP stops it, for whoever sent it to continue.
TEST_F(DaemonTest, AStopBySigstopStays) {
  TempDir dir;
  const std::string continued = dir.file("continued");
  ProcessOptions o = daemonWith(frame("exec", {"sh", "-c", "kill -STOP $$; cat \"$1\"", "sh", continued}));
  // Acted on beside the runner, which writes the daemon's input only after this returns.
  std::thread continuer;
  bool sawStop = false;
  o.onStart = [&](pid_t daemon) {
    continuer = std::thread([&, daemon] {
      pid_t command = 0;
      const auto stopped = [&] {
        std::ifstream children("/proc/" + std::to_string(daemon) + "/task/" + std::to_string(daemon) + "/children");
        if (!(children >> command)) return false;
        std::ifstream stat("/proc/" + std::to_string(command) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
      };
      sawStop = eventually(stopped);
      // Had the daemon continued it, it would have found no file.
      std::ofstream(continued) << "continued by the test\n";
      if (sawStop) ::kill(command, SIGCONT);
    });
  };
  const ProcessResult r = runProcess(o);
  continuer.join();
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(r.out, "continued by the test\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode(), 0);
}

ProbeReport probeThrough(ProcessOptions o) {
  const ProcessResult r = runProcess(o);
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  return parseProbeReport(r.out);
}

TEST_F(DaemonTest, ArgumentZeroIsTheNameAsSent) {
  EXPECT_EQ(probeThrough(daemonWith(frame("exec", {"probe"}))).args, (std::vector<std::string>{"probe"}));
  EXPECT_EQ(probeThrough(daemonWith(frame("exec", {PROBE_PATH, "x y", "\xff"}))).args,
            (std::vector<std::string>{PROBE_PATH, "x y", "\xff"}));
}

TEST_F(DaemonTest, TheChildGetsTheEnvironmentWithoutDuplicates) {
  ProcessOptions o = daemonWith(frame("exec", {"probe"}));
  o.env = std::vector<std::string>{"A=1", "PATH=" + kPath, "", "B=2", "A=3", "PATH=/nowhere", "C="};
  EXPECT_EQ(probeThrough(o).env, (std::vector<std::string>{"A=1", "PATH=" + kPath, "B=2", "C="}));
}

TEST_F(DaemonTest, TheChildGetsOnlyTheStandardDescriptors) {
  ProcessOptions o = daemonWith(frame("exec", {"probe"}));
  TempDir dir;
  dir.write("input", frame("exec", {"probe"}));
  const int fd = ::open(dir.file("input").c_str(), O_RDONLY | O_CLOEXEC);
  o.stdinFd = fd;  // a regular file, so the daemon's own open of it is a second descriptor
  EXPECT_EQ(probeThrough(o).fds, (std::set<int>{0, 1, 2}));
  ::close(fd);
}

TEST_F(DaemonTest, TheChildGetsTheStartupSignalState) {
  // All 64 signals: those the C library names and the two it reserves (32
  // and 33), which a launch through the library leaves ignored.
  std::vector<int> everySignal;
  for (int s = 1; s <= 64; ++s) {
    if (s != SIGKILL && s != SIGSTOP) everySignal.push_back(s);
  }
  struct SignalCase {
    std::string name;
    std::vector<int> ignored;
    std::vector<int> blocked;
    std::uint64_t childIgnores;
  };
  const std::uint64_t hupAndInt = (std::uint64_t{1} << (SIGHUP - 1)) | (std::uint64_t{1} << (SIGINT - 1));
  const std::vector<SignalCase> cases = {
      {"nothing ignored", {}, {}, 0},
      {"some ignored, some blocked",
       {SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGCHLD, SIGALRM, SIGHUP, SIGINT},
       {SIGUSR2, SIGTERM},
       hupAndInt},
      {"every signal ignored", everySignal, {}, hupAndInt},
      {"the reserved and real-time ones ignored", {32, 33, 34, 50, 64}, {}, 0},
      {"only SIGINT ignored", {SIGINT}, {}, std::uint64_t{1} << (SIGINT - 1)},
  };
  for (const SignalCase& c : cases) {
    ProcessOptions o = daemonWith(frame("exec", {"probe"}));
    o.ignoredSignals = c.ignored;
    o.blockedSignals = c.blocked;
    const ProbeReport report = probeThrough(o);
    for (int s = 1; s <= 64; ++s) {
      EXPECT_EQ(report.ignores(s), ((c.childIgnores >> (s - 1)) & 1) != 0) << c.name << ": signal " << s;
    }
    std::uint64_t blocked = 0;
    for (const int s : c.blocked) blocked |= std::uint64_t{1} << (s - 1);
    EXPECT_EQ(report.blocked, blocked) << c.name;
  }
}

TEST_F(DaemonTest, AnIgnoredSigchldDoesNotLoseTheStatus) {
  ProcessOptions o = daemonWith(frame("sh", {"exit 6"}));
  o.ignoredSignals = {SIGCHLD};
  EXPECT_EQ(runProcess(o).exitCode(), 6);
}

TEST_F(DaemonTest, TheCommandGetsTheDaemonsStandardInputAlreadyRead) {
  // Descriptor 0 is handed over as it is; the daemon's reading left it at its end.
  const ProcessResult r = runDaemon(frame("sh", {"cat; echo done"}) + "tail bytes");
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.exitCode(), 0);
}

}  // namespace
}  // namespace vorn::testing
