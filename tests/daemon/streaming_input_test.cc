// vornd with a frame that the client's input follows: the frame is read to
// its last byte and no further, whatever descriptor the input is, and the
// command reads the rest itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "common/unique_fd.h"
#include "tests/support/daemon_options.h"
#include "tests/support/descriptors.h"
#include "tests/support/eventually.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/process_runner.h"
#include "tests/support/subreaper_test.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

using namespace std::string_literals;

const std::string kRefusal = " streams the input behind it, so it must be the input's first frame\n";

// Every byte value, and bytes that a reader of frames would take for one.
std::string tailBytes() {
  std::string tail = "4:exec,4:true,0:,";
  for (int i = 0; i < 256; ++i) tail.push_back(static_cast<char>(i));
  return tail + "0:,\n";
}

// A non-blocking socket is what some servers hand over; its flags are theirs.
enum class Kind { pipe, socket, nonBlockingSocket };

struct Channel {
  UniqueFd read, write;
};

Channel openChannel(Kind kind) {
  int fds[2] = {-1, -1};
  if (kind == Kind::pipe) {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  } else {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  }
  if (kind == Kind::nonBlockingSocket) {
    EXPECT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  }
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::pipe: return "a pipe";
    case Kind::socket: return "a socket";
    case Kind::nonBlockingSocket: break;
  }
  return "a non-blocking socket";
}

// The daemon's children, by the kernel's list.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

class StreamingInputTest : public SubreaperTest {};

struct FrameCase {
  std::string name;
  std::string frame;
};

// Frames whose command copies its standard input to its output.
std::vector<FrameCase> copyingFrames() {
  return {
      {"exec-stdin", frameBytes("exec-stdin", {"cat"})},
      {"sh-stdin", frameBytes("sh-stdin", {"cat"})},
      {"empty netstrings first, padded lengths", "0:,0:,+10:exec-stdin,03:cat,-0:,"},
      // Longer than one read of the daemon: the field is read in pieces.
      {"long fields",
       frameBytes("exec-stdin", {"sh", "-c", "cat", std::string(100'000, 'x'), std::string(70'000, 'y')})},
  };
}

TEST_F(StreamingInputTest, TheCommandReadsExactlyWhatFollowsTheFrame) {
  for (const std::string& tail : {tailBytes(), ""s, "x"s}) {
    for (const FrameCase& c : copyingFrames()) {
      const std::string label = c.name + ", tail of " + std::to_string(tail.size()) + " bytes";

      const ProcessResult fromPipe = runProcess(daemonWith(c.frame + tail));
      EXPECT_EQ(fromPipe.err, "") << label << ", a pipe";
      EXPECT_TRUE(fromPipe.out == tail) << label << ", a pipe: " << fromPipe.out.size() << " bytes";
      EXPECT_EQ(fromPipe.exitCode(), 0) << label << ", a pipe";

      Channel socket = openChannel(Kind::socket);
      ProcessOptions o = daemonWith("");
      o.stdinFd = socket.read.get();
      o.onStart = [&](pid_t) {
        writeAll(socket.write.get(), c.frame + tail);
        ::shutdown(socket.write.get(), SHUT_WR);
      };
      const ProcessResult fromSocket = runProcess(o);
      EXPECT_EQ(fromSocket.err, "") << label << ", a socket";
      EXPECT_TRUE(fromSocket.out == tail) << label << ", a socket: " << fromSocket.out.size() << " bytes";
      EXPECT_EQ(fromSocket.exitCode(), 0) << label << ", a socket";

      TempDir dir;
      const UniqueFd file(::open(dir.write("input", c.frame + tail).c_str(), O_RDONLY | O_CLOEXEC));
      ProcessOptions f = daemonWith("");
      f.stdinFd = file.get();
      const ProcessResult fromFile = runProcess(f);
      EXPECT_EQ(fromFile.err, "") << label << ", a file";
      EXPECT_TRUE(fromFile.out == tail) << label << ", a file: " << fromFile.out.size() << " bytes";
      EXPECT_EQ(fromFile.exitCode(), 0) << label << ", a file";
    }
  }
}

// The command runs while the input is still open, and what comes later
// reaches it: the daemon waits neither for the end nor for more than the frame.
TEST_F(StreamingInputTest, ATailThatComesLaterStillReachesTheCommand) {
  const std::string tail = tailBytes();
  for (const Kind kind : {Kind::pipe, Kind::socket}) {
    Channel channel = openChannel(kind);
    ProcessOptions o = daemonWith("");
    o.stdinFd = channel.read.get();
    o.onStart = [&](pid_t pid) {
      // The frame in two pieces, the first ending inside a length field.
      const std::string frame = frameBytes("sh-stdin", {"cat; echo end"});
      writeAll(channel.write.get(), frame.substr(0, 11));
      EXPECT_TRUE(eventually([&] { return processState(pid) == 'S'; }));
      writeAll(channel.write.get(), frame.substr(11));
      // The command has started and waits for its input.
      pid_t command = 0;
      EXPECT_TRUE(eventually([&] {
        const std::vector<pid_t> children = childrenOf(pid);
        if (children.size() != 1) return false;
        command = children.front();
        return processState(command) == 'S';
      })) << kindName(kind);
      writeAll(channel.write.get(), tail);
      channel.write.reset();
    };
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.err, "") << kindName(kind);
    EXPECT_TRUE(r.out == tail + "end\n") << kindName(kind) << ": " << r.out.size() << " bytes";
    EXPECT_EQ(r.exitCode(), 0) << kindName(kind);
  }
}

// A non-blocking socket (its flags are the server's, and stay so) is waited
// on while the frame comes in pieces, and is left right behind the frame.
TEST_F(StreamingInputTest, ANonBlockingSocketIsWaitedOnAndLeftBehindTheFrame) {
  const std::string frame = frameBytes("exec-stdin", {"echo", "ran"});
  const std::string tail = tailBytes();
  Channel channel = openChannel(Kind::nonBlockingSocket);
  ProcessOptions o = daemonWith("");
  o.stdinFd = channel.read.get();
  o.onStart = [&](pid_t pid) {
    writeAll(channel.write.get(), frame.substr(0, 16));
    EXPECT_TRUE(eventually([&] { return processState(pid) == 'S'; }));
    writeAll(channel.write.get(), frame.substr(16) + tail);
    ::shutdown(channel.write.get(), SHUT_WR);
  };
  const ProcessResult r = runProcess(o);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "ran\n");
  EXPECT_EQ(r.exitCode(), 0);
  EXPECT_NE(::fcntl(channel.read.get(), F_GETFL) & O_NONBLOCK, 0) << "the socket's flags changed";
  std::string left(tail.size() + 1, '\0');
  const ssize_t n = ::read(channel.read.get(), left.data(), left.size());
  EXPECT_TRUE(n == static_cast<ssize_t>(tail.size()) && left.substr(0, tail.size()) == tail)
      << "left on the socket: " << n << " bytes";
}

TEST_F(StreamingInputTest, AStreamingFrameBehindAnotherIsRefused) {
  struct Case {
    std::string name, input, out, err;
    int status;
  };
  const std::vector<Case> cases = {
      {"behind exec", "4:exec,4:true,0:," + frameBytes("exec-stdin", {"echo", "ran"}) + "tail", "",
       "vornd: mode \"exec-stdin\"" + kRefusal, 1},
      {"behind sh", frameBytes("sh", {"echo first"}) + frameBytes("sh-stdin", {"echo ran"}), "first\n",
       "vornd: mode \"sh-stdin\"" + kRefusal, 1},
      {"behind a failed frame", frameBytes("sh", {"exit 4"}) + frameBytes("sh-stdin", {"echo ran"}), "",
       "vornd: mode \"sh-stdin\"" + kRefusal, 4},
      {"a later frame runs on",
       frameBytes("exec", {"true"}) + frameBytes("exec-stdin", {"true"}) + frameBytes("sh", {"echo last"}), "last\n",
       "vornd: mode \"exec-stdin\"" + kRefusal, 1},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runProcess(daemonWith(c.input));
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.exitCode(), c.status) << c.name;
  }
}

TEST_F(StreamingInputTest, ACutOrMalformedStreamingFrameRunsNothing) {
  struct Case {
    std::string name, input, err;
  };
  const std::vector<Case> cases = {
      {"cut inside the mode", "10:exec-st", ""},
      {"no terminator", "10:exec-stdin,4:echo,3:ran,", ""},
      {"length past the comma", "10:exec-stdin,5:echo,3:ran,0:,tail", ""},
      {"a blank in a length", "10:exec-stdin,4:echo, 3:ran,0:,", ""},
      {"negative length", "10:exec-stdin,-1:,4:echo,0:,", ""},
      {"length beyond 64 bits", "10:exec-stdin," + std::string(20, '9') + ":x,0:,", ""},
      {"exec-stdin without fields", "10:exec-stdin,0:,tail", "vornd: exec-stdin mode with no args\n"},
      {"sh-stdin without fields", "8:sh-stdin,0:,tail", "vornd: sh-stdin mode with no args\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runProcess(daemonWith(c.input));
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.exitCode(), 1) << c.name;
  }
}

// A new open of a regular file would start at offset 0: the command would
// read the frame again, and a caller's offset would be lost.
TEST_F(StreamingInputTest, ARegularFileIsReadWhereItsOffsetStands) {
  struct Case {
    std::string name, contents;
    off_t offset;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"sh frame, cat", frameBytes("sh", {"cat"}) + "tail", 0, ""},
      {"exec frame, cat", frameBytes("exec", {"cat"}) + "tail", 0, ""},
      {"an offset the caller set", "skipped" + frameBytes("sh-stdin", {"cat"}) + "tail", 7, "tail"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const UniqueFd file(::open(dir.write("input", c.contents).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::lseek(file.get(), c.offset, SEEK_SET), c.offset);
    ProcessOptions o = daemonWith("");
    o.stdinFd = file.get();
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.exitCode(), 0) << c.name;
  }
}

// A session leader without a terminal that opens one takes it as its
// controlling terminal, unless the open says otherwise. A terminal cannot be
// looked at without taking its bytes, so the frame is read in exact reads:
// the rest of the line and the next one stay for the command.
TEST_F(StreamingInputTest, ATerminalIsReadExactlyAndNeverBecomesTheControllingOne) {
  const Terminal terminal = openTerminal();
  const int master = terminal.master.get(), slave = terminal.slave.get();
  // The terminal passes a line on once it is complete; Ctrl-D ends the input.
  writeAll(master, frameBytes("exec-stdin", {"sh", "-c", "cut -d' ' -f7 /proc/$PPID/stat; cat"}) + " rest\nnext\n\x04");
  ProcessOptions o = daemonWith("");
  o.program = "/usr/bin/setsid";
  o.argv = {"setsid", VORND_PATH};
  o.stdinFd = slave;
  const ProcessResult r = runProcess(o);
  EXPECT_EQ(r.err, "");
  // tty_nr, the daemon's terminal, is field 7 of its stat.
  EXPECT_EQ(r.out, "0\n rest\nnext\n");
  EXPECT_EQ(r.exitCode(), 0);
}

// Where the system refuses to show the waiting bytes (tee(2) for a pipe,
// MSG_PEEK for a socket), the frame is read in exact reads instead.
TEST_F(StreamingInputTest, WhereNothingCanBeLookedAtTheFrameIsReadExactly) {
  const std::string frame = frameBytes("exec-stdin", {"cat"});
  const std::string tail = tailBytes();
  for (const std::string denial : {"tee=ENOSYS", "tee=EPERM", "recvfrom=ENOSYS", "recvfrom=EINVAL"}) {
    for (const Kind kind : {Kind::pipe, Kind::socket}) {
      Channel channel = openChannel(kind);
      ProcessOptions o = daemonWith("");
      o.program = DENY_SYSCALLS_PATH;
      o.argv = {"deny_syscalls", denial, "--", VORND_PATH, "vornd"};
      o.stdinFd = channel.read.get();
      o.onStart = [&](pid_t) {
        writeAll(channel.write.get(), frame + tail);
        channel.write.reset();
      };
      const ProcessResult r = runProcess(o);
      EXPECT_EQ(r.err, "") << denial << ", " << kindName(kind);
      EXPECT_TRUE(r.out == tail) << denial << ", " << kindName(kind) << ": " << r.out.size() << " bytes";
      EXPECT_EQ(r.exitCode(), 0) << denial << ", " << kindName(kind);
    }
  }
}

}  // namespace
}  // namespace vorn::testing
