// vorn --stdin with a fake ssh: the client's input follows the guard (the
// frame in the command text) or the frame on ssh's input byte for byte, whatever kind of descriptor it is, and the
// client ends with ssh, whatever its input still does.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/ssh/pinned_ssh_options.h"
#include "cmd/vorn/call/vornd_finder.h"
#include "common/unique_fd.h"
#include "netstring/guard.h"
#include "tests/support/client_options.h"
#include "tests/support/descriptors.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_ssh.h"
#include "tests/support/process_runner.h"
#include "tests/support/subreaper_test.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

using Words = std::vector<std::string>;

const std::string kExecCat = "10:exec-stdin,3:cat,0:,";
const std::string kGuardBytes(kGuard);
// The finder line alone fits; with a frame in it, it does not.
const std::string kFinderOnly = std::to_string(vorndFinderCommand({}).front().size());

// More than a pipe holds, with every byte value in it.
std::string bigInput() {
  std::string input;
  for (int i = 0; input.size() < 1'500'000; ++i) input.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));
  return input;
}

UniqueFd pipeWithEnds(UniqueFd& writeEnd, bool nonBlocking = false) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)), 0);
  writeEnd = UniqueFd(fds[1]);
  return UniqueFd(fds[0]);
}

class StdinForwardingTest : public SubreaperTest {
 protected:
  std::string sshInput() const { return readFile(dir.file("stdin")); }

  TempDir dir;
};

TEST_F(StdinForwardingTest, TheInputFollowsTheFrameByteForByte) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  const std::string input = bigInput();
  struct Mode {
    Words args;
    std::string frame;  // what stands in front of the input: the guard or the frame
  };
  const std::vector<Mode> modes = {
      {{"--stdin", "H", "cat"}, kGuardBytes},
      {{"-I", "--sh", "H", "cat"}, kGuardBytes},
      {{"--command-limit", kFinderOnly, "--stdin", "H", "cat"}, kExecCat},
      {{"--command-limit", kFinderOnly, "-I", "--sh", "H", "cat"}, "8:sh-stdin,3:cat,0:,"},
  };
  for (const Mode& m : modes) {
    std::string label;
    for (const std::string& arg : m.args) label += arg + " ";

    // A pipe that the test runner fills.
    ProcessOptions fromPipe = clientWith(m.args, bin);
    fromPipe.input = input;
    ProcessResult r = runProcess(fromPipe);
    EXPECT_EQ(r.exitCode(), 0) << label << ", a pipe";
    EXPECT_EQ(r.err, "") << label << ", a pipe";
    EXPECT_TRUE(sshInput() == m.frame + input) << label << ", a pipe: " << sshInput().size() << " bytes";

    // A pipe that the caller made non-blocking, and keeps so.
    UniqueFd writeEnd;
    const UniqueFd readEnd = pipeWithEnds(writeEnd, true);
    ProcessOptions nonBlocking = clientWith(m.args, bin);
    nonBlocking.stdinFd = readEnd.get();
    nonBlocking.onStart = [&](pid_t) {
      std::string_view rest = input;
      while (!rest.empty()) {
        const ssize_t n = ::write(writeEnd.get(), rest.data(), rest.size());
        if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (n < 0) ::usleep(1000);
      }
      writeEnd.reset();
    };
    r = runProcess(nonBlocking);
    EXPECT_EQ(r.exitCode(), 0) << label << ", a non-blocking pipe";
    EXPECT_TRUE(sshInput() == m.frame + input) << label << ", a non-blocking pipe: " << sshInput().size();
    EXPECT_NE(::fcntl(readEnd.get(), F_GETFL) & O_NONBLOCK, 0) << "the client changed its input's flags";

    // A regular file, from where its offset stands.
    const UniqueFd file(::open(dir.write("input", "skip" + input).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::lseek(file.get(), 4, SEEK_SET), 4);
    ProcessOptions fromFile = clientWith(m.args, bin);
    fromFile.stdinFd = file.get();
    r = runProcess(fromFile);
    EXPECT_EQ(r.exitCode(), 0) << label << ", a file";
    EXPECT_TRUE(sshInput() == m.frame + input) << label << ", a file: " << sshInput().size() << " bytes";

    // A socket.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const UniqueFd socketRead(pair[0]), socketWrite(pair[1]);
    ProcessOptions fromSocket = clientWith(m.args, bin);
    fromSocket.stdinFd = socketRead.get();
    fromSocket.onStart = [&](pid_t) {
      writeAll(socketWrite.get(), input);
      ::shutdown(socketWrite.get(), SHUT_WR);
    };
    r = runProcess(fromSocket);
    EXPECT_EQ(r.exitCode(), 0) << label << ", a socket";
    EXPECT_TRUE(sshInput() == m.frame + input) << label << ", a socket: " << sshInput().size() << " bytes";

    // /dev/null, and a closed descriptor 0 (which start-up opens on /dev/null).
    const UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ProcessOptions fromNull = clientWith(m.args, bin);
    fromNull.stdinFd = null.get();
    r = runProcess(fromNull);
    EXPECT_EQ(r.exitCode(), 0) << label << ", /dev/null";
    EXPECT_EQ(sshInput(), m.frame) << label << ", /dev/null";
    ProcessOptions closed = clientWith(m.args, bin);
    closed.closedFds = {0};
    r = runProcess(closed);
    EXPECT_EQ(r.exitCode(), 0) << label << ", closed";
    EXPECT_EQ(sshInput(), m.frame) << label << ", closed";
  }
}

// Where splice(2) is refused (an old kernel, a seccomp filter) the client
// reads and writes instead.
TEST_F(StdinForwardingTest, WhereSpliceIsRefusedTheInputIsCopied) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  const std::string input = bigInput();
  for (const std::string denial : {"splice=ENOSYS", "splice=EPERM", "splice=EINVAL"}) {
    ProcessOptions o = clientWith({"--stdin", "H", "cat"}, bin);
    o.program = DENY_SYSCALLS_PATH;
    o.argv.insert(o.argv.begin(), {"deny_syscalls", denial, "--", VORN_PATH});
    o.input = input;
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.exitCode(), 0) << denial;
    EXPECT_EQ(r.err, "") << denial;
    EXPECT_TRUE(sshInput() == kGuardBytes + input) << denial << ": " << sshInput().size() << " bytes";
  }
}

// At a terminal each line goes as it is typed, and Ctrl-D ends the input.
TEST_F(StdinForwardingTest, ATerminalGoesToSshItselfAndTheFrameInTheCommandText) {
  // ssh reads the terminal itself, so that its prompts read it alone; the
  // client copies nothing, and the frame travels in the command text.
  const std::string bin = fakeSsh(dir,
                                  "tty > \"$out/tty\"\n"
                                  "while IFS= read -r line; do printf '%s\\n' \"$line\" >> \"$out/lines\"; done\n"
                                  "echo end >> \"$out/lines\"");
  const Terminal terminal = openTerminal();
  const int master = terminal.master.get(), slave = terminal.slave.get();
  const auto lines = [&] { return readFile(dir.file("lines")); };

  ProcessOptions o = clientWith({"--stdin", "H", "cat"}, bin);
  o.stdinFd = slave;
  o.onStart = [&](pid_t) {
    writeAll(master, "one\n");
    EXPECT_TRUE(eventually([&] { return lines() == "one\n"; })) << "the first line did not pass alone";
    writeAll(master, "two\n");
    EXPECT_TRUE(eventually([&] { return lines() == "one\ntwo\n"; })) << "the second line did not pass alone";
    writeAll(master, "\x04");  // Ctrl-D at the start of a line: the end of the input
  };
  const ProcessResult r = runProcess(o);
  EXPECT_EQ(r.exitCode(), 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines(), "one\ntwo\nend\n");
  EXPECT_EQ(readFile(dir.file("tty")), std::string(::ptsname(master)) + "\n");
  // base64 of 10:exec-stdin,3:cat,0:, without its padding.
  std::string pinned;
  for (const std::string_view pin : kPinnedSshOptions) pinned.append(pin).push_back('\0');
  EXPECT_EQ(readFile(dir.file("args")), std::string("-T\0", 3) + pinned + "H" + '\0' + vorndFinderCommand({}).front() +
                                            '\0' + "MTA6ZXhlYy1zdGRpbiwzOmNhdCwwOiw" + '\0');
}

// The client's input may never end (a pipe nobody writes, a terminal nobody
// types at, /dev/zero): ssh's end, or its closed input, ends the feed.
TEST_F(StdinForwardingTest, TheClientEndsWithSshWhileItsInputIsStillOpen) {
  struct Case {
    std::string body;
    int status;
    bool endlessOnly;  // ssh waits for more than the frame
  };
  const std::vector<Case> cases = {
      {"exit 3", 3, false},
      {"dd bs=1 count=" + std::to_string(kGuard.size()) + " of=\"$out/stdin\" status=none; exit 0", 0, false},
      {"exec 0<&-; sleep 0.3; exit 5", 5, false},
      {"kill -9 $$", 255, false},
      {"head -c 3000000 > /dev/null; exit 0", 0, true},
      {"head -c 3000000 > /dev/null; exec 0<&-; sleep 0.3; exit 6", 6, true},
  };
  const UniqueFd zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  UniqueFd idleWrite;
  const UniqueFd idleRead = pipeWithEnds(idleWrite);

  for (const Case& c : cases) {
    const std::string bin = fakeSsh(dir, c.body);
    // A terminal goes to ssh itself (above): the client never reads it.
    for (const auto& [name, fd] : {std::pair{"an idle pipe", idleRead.get()}, std::pair{"/dev/zero", zero.get()}}) {
      if (c.endlessOnly && fd != zero.get()) continue;
      ProcessOptions o = clientWith({"--stdin", "H", "cat"}, bin);
      o.stdinFd = fd;
      o.timeout = std::chrono::seconds(20);
      const auto start = std::chrono::steady_clock::now();
      const ProcessResult r = runProcess(o);
      EXPECT_FALSE(r.timedOut) << c.body << ", " << name << ": the client waited for its input";
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.body << ", " << name;
      EXPECT_EQ(r.termSignal(), 0) << c.body << ", " << name;
      EXPECT_EQ(r.exitCode(), c.status) << c.body << ", " << name;
      EXPECT_EQ(r.err, "") << c.body << ", " << name;
    }
  }
}

}  // namespace
}  // namespace vorn::testing
