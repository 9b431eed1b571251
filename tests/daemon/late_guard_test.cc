// The guard in front of an empty input, when it reaches vornd's input after
// the command has ended: vornd ends with the status at once, and a reader of
// the input stays behind until the guard is in, holding the output, so that
// a server writing it then finds a reader, and one that reaps the command
// only at the output's end has not reaped it yet (a server that finds no
// reader, or input for a reaped command, may drop the connection before it
// sends the status). Each case by its effect, through a pipe and a socket
// that the test holds as the server would: whether a write of the guard
// finds a reader, which bytes are left in the input, and which processes of
// the call are left, by pid, with which descriptors.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <utility>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/unique_fd.h"
#include "netstring/frame_words.h"
#include "netstring/guard.h"
#include "tests/support/daemon_options.h"
#include "tests/support/descriptors.h"
#include "tests/support/eventually.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/process_runner.h"
#include "tests/support/subreaper_test.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

const std::string kGuardBytes(kGuard);

enum class Kind { pipe, socket };

const char* kindName(Kind kind) { return kind == Kind::pipe ? "pipe" : "socket"; }

// vornd's input as a server holds it: vornd reads one end, the test writes
// the other.
struct Input {
  UniqueFd daemonEnd;
  UniqueFd serverEnd;
};

Input openInput(Kind kind) {
  int fds[2] = {-1, -1};
  if (kind == Kind::pipe) {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  } else {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  }
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The file an open descriptor is, to find it in other processes.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

FileId fileOf(int fd) {
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  return {st.st_dev, st.st_ino};
}

// What one write of bytes came to: their count, or -errno (-EPIPE where no
// reader is left).
ssize_t writeOnce(int fd, const std::string& bytes) {
  const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n >= 0 || errno != ENOTSOCK) return n >= 0 ? n : -errno;
  const ssize_t w = ::write(fd, bytes.data(), bytes.size());  // SIGPIPE is ignored by runProcess
  return w >= 0 ? w : -errno;
}

// What is in fd now, without waiting.
std::string readyBytes(int fd) {
  std::string got;
  char buf[4096];
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::fcntl(fd, F_SETFL, flags);
  return got;
}

// The descriptors pid has open, by number.
std::vector<std::string> descriptorsOf(pid_t pid) {
  std::vector<std::string> fds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    fds.push_back(entry.path().filename().string());
  }
  return fds;
}

// The SigBlk line of pid's status: its blocked signals, in hexadecimal.
std::string blockedSignalsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:")) return line.substr(line.find_first_not_of(" \t", 7));
  }
  return "?";
}

// The processes but the test whose descriptor 0 is `input`, found in /proc
// wherever they were reparented (qemu-user refuses to make the test their
// reaper): the reader vornd left, by pid.
std::vector<pid_t> readersOf(const FileId& input) {
  std::vector<pid_t> readers;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    struct stat st {};
    if (pid == ::getpid() || ::stat(("/proc/" + name + "/fd/0").c_str(), &st) != 0) continue;
    if (FileId{st.st_dev, st.st_ino} == input) readers.push_back(pid);
  }
  return readers;
}

// Whether pid sleeps: the reader, settled in its read of the input.
bool sleeping(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// Whether pid has ended: gone from /proc, or a zombie. The test reaps its
// own first.
bool gone(pid_t pid) {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Whether fd, a pipe's read end, is at its end now: readable with nothing
// in it. Data is taken off and kept in `got`.
bool atEnd(int fd, std::string& got) {
  for (;;) {
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, 0) != 1) return false;
    const std::string more = readyBytes(fd);
    if (more.empty()) return true;
    got += more;
  }
}

class LateGuardTest : public SubreaperTest {
 protected:
  // vornd running `frame` from its arguments, with `input` as its
  // descriptor 0 and `output` as its descriptors 1 and 2, as a server gives
  // them; the test keeps serverEnd, daemonEnd too when asked, and the
  // output's read end. runProcess waits for vornd alone, not for the end of
  // its output, which a reader it leaves holds.
  ProcessResult runWith(const std::string& frame, Input& input, bool keepDaemonEnd = false) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    output = UniqueFd(out[0]);
    UniqueFd outWrite(out[1]);
    ProcessOptions o = daemonWith("");
    for (const std::string& word : encodeFrameWords(frame)) o.argv.push_back(word);
    o.stdinFd = input.daemonEnd.get();
    o.stdoutFd = outWrite.get();
    o.stderrFd = outWrite.get();
    // Once vornd runs, its copies are the only ones, as under a server.
    o.onStart = [&](pid_t) {
      if (!keepDaemonEnd) input.daemonEnd.reset();
      outWrite.reset();
    };
    const ProcessResult r = runProcess(o);
    EXPECT_FALSE(r.timedOut) << "vornd never ended";
    return r;
  }

  // Waits (bounded) for the output's end: what vornd and its command wrote.
  std::string outputToItsEnd() {
    std::string got;
    EXPECT_TRUE(eventually([&] { return atEnd(output.get(), got); })) << "the output never ended";
    return got;
  }

  UniqueFd output;

  // The one process that reads `input` right after vornd ended: the reader
  // of the guard's rest. -1 when there is none, 0 for several.
  static pid_t onlyReader(const FileId& input) {
    const std::vector<pid_t> readers = readersOf(input);
    if (readers.empty()) return -1;
    return readers.size() == 1 ? readers.front() : 0;
  }

  const std::string emptyFrame = frameBytes("exec-null", {"true"});
};

// The guard written after vornd's status is in finds a reader, which takes
// it and ends by itself, the input still open: of the call nothing is left.
TEST_F(LateGuardTest, TheGuardAfterTheEndFindsAReaderThatEndsWithIt) {
  for (const Kind kind : {Kind::pipe, Kind::socket}) {
    Input input = openInput(kind);
    const FileId id = fileOf(input.daemonEnd.get());
    const ProcessResult r = runWith(frameBytes("exec-null", {"echo", "out"}), input);
    ASSERT_EQ(r.exitCode(), 0) << kindName(kind);
    const pid_t reader = onlyReader(id);
    ASSERT_GT(reader, 0) << kindName(kind) << ": no one reader left for the guard";
    // The output has not ended: a server that reaps the command at its end
    // has not reaped it, and still hands the guard on.
    EXPECT_TRUE(eventually([&] { return sleeping(reader); })) << kindName(kind);
    std::string got;
    EXPECT_FALSE(atEnd(output.get(), got)) << kindName(kind) << ": the output ended before the guard came";
    EXPECT_EQ(writeOnce(input.serverEnd.get(), kGuardBytes), static_cast<ssize_t>(kGuard.size())) << kindName(kind);
    EXPECT_TRUE(eventually([&] { return gone(reader); }))
        << kindName(kind) << ": the reader is still there with the whole guard in";
    EXPECT_EQ(got + outputToItsEnd(), "out\n") << kindName(kind);
    // Nobody reads any more: what comes next finds no reader (at once where
    // its end has let go of every descriptor).
    EXPECT_TRUE(eventually([&] { return writeOnce(input.serverEnd.get(), "x") == -EPIPE; })) << kindName(kind);
  }
}

// The reader holds the standard descriptors alone, in a session of its own,
// and the output's end waits for it; a server's close of the input ends it,
// and with it the output.
TEST_F(LateGuardTest, TheReaderHoldsTheOutputUntilTheInputEnds) {
  for (const Kind kind : {Kind::pipe, Kind::socket}) {
    Input input = openInput(kind);
    const FileId id = fileOf(input.daemonEnd.get());
    const ProcessResult r = runWith(emptyFrame, input);
    ASSERT_EQ(r.exitCode(), 0) << kindName(kind);
    const pid_t reader = onlyReader(id);
    ASSERT_GT(reader, 0) << kindName(kind);
    // It may still be on its way there when vornd has ended.
    EXPECT_TRUE(eventually([&] { return ::getsid(reader) == reader; })) << kindName(kind);
    if (!VORN_EMULATED) {
      // Under qemu-user the emulator's own descriptors and mask are there too.
      const std::vector<std::string> standard{"0", "1", "2"};
      EXPECT_TRUE(eventually([&] { return descriptorsOf(reader) == standard; }))
          << kindName(kind) << ": " << ::testing::PrintToString(descriptorsOf(reader));
      // vornd blocks SIGCHLD to wait for its commands; the reader has the
      // mask vornd started with, none here.
      EXPECT_TRUE(eventually([&] { return blockedSignalsOf(reader) == "0000000000000000"; }))
          << kindName(kind) << ": " << blockedSignalsOf(reader);
    }
    EXPECT_TRUE(eventually([&] { return sleeping(reader); })) << kindName(kind);
    std::string got;
    EXPECT_FALSE(atEnd(output.get(), got)) << kindName(kind) << ": the output ended while the reader waits";
    EXPECT_FALSE(gone(reader)) << kindName(kind);
    // Part of the guard, then the input's end, as a server's close brings it.
    EXPECT_EQ(writeOnce(input.serverEnd.get(), kGuardBytes.substr(0, 10)), 10) << kindName(kind);
    input.serverEnd.reset();
    EXPECT_TRUE(eventually([&] { return gone(reader); })) << kindName(kind) << ": the reader outlived its input";
    EXPECT_EQ(got + outputToItsEnd(), "") << kindName(kind);
  }
}

// The reader takes the guard's bytes and not one more, wherever the guard
// was cut between before and after vornd's end; with all of it there
// before, vornd takes it itself and leaves no reader.
TEST_F(LateGuardTest, NotOneByteBeyondTheGuardIsRead) {
  const std::string behind = "not the guard's\n";
  for (const Kind kind : {Kind::pipe, Kind::socket}) {
    for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{50}, kGuard.size() - 1, kGuard.size(),
                                     kGuard.size() + behind.size()}) {
      const std::string label = std::string(kindName(kind)) + ", " + std::to_string(before) + " bytes before";
      const std::string all = kGuardBytes + behind;
      Input input = openInput(kind);
      const FileId id = fileOf(input.daemonEnd.get());
      ASSERT_EQ(writeOnce(input.serverEnd.get(), all.substr(0, before)), static_cast<ssize_t>(before)) << label;
      // The test reads what is left, through a reader of its own.
      const ProcessResult r = runWith(emptyFrame, input, true);
      ASSERT_EQ(r.exitCode(), 0) << label << ": " << r.err;
      const pid_t reader = onlyReader(id);
      if (before >= kGuard.size()) {
        EXPECT_EQ(reader, -1) << label << ": a reader was left with the whole guard in";
      } else {
        ASSERT_GT(reader, 0) << label;
      }
      EXPECT_EQ(writeOnce(input.serverEnd.get(), all.substr(before)), static_cast<ssize_t>(all.size() - before))
          << label;
      if (reader > 0) {
        EXPECT_TRUE(eventually([&] { return gone(reader); })) << label << ": the reader waits past the guard";
      }
      EXPECT_EQ(readyBytes(input.daemonEnd.get()), behind) << label;
    }
  }
}

// No reader where nothing of the guard is to come: an input that has ended,
// one that is no pipe or socket, a frame whose command reads the input, and
// a frame on the input.
TEST_F(LateGuardTest, NoReaderWhereNoGuardIsToCome) {
  for (const std::size_t part : {std::size_t{0}, std::size_t{50}}) {
    // The input's end, with nothing or part of the guard in front of it.
    Input input = openInput(Kind::pipe);
    const FileId id = fileOf(input.daemonEnd.get());
    writeOnce(input.serverEnd.get(), kGuardBytes.substr(0, part));
    input.serverEnd.reset();
    const ProcessResult r = runWith(emptyFrame, input);
    EXPECT_EQ(r.exitCode(), 0) << r.err;
    EXPECT_EQ(onlyReader(id), -1) << "an input at its end behind " << part << " bytes";
  }
  {
    // A file, a directory and a terminal of the test's own, which no server
    // feeds late.
    TempDir dir;
    const std::string file = dir.write("input", "");
    Terminal terminal = openTerminal();
    const std::vector<std::pair<std::string, UniqueFd>> inputs = [&] {
      std::vector<std::pair<std::string, UniqueFd>> made;
      made.emplace_back("a file", UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)));
      made.emplace_back("a directory", UniqueFd(::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC)));
      made.emplace_back("a terminal", std::move(terminal.slave));
      return made;
    }();
    for (const auto& [what, fd] : inputs) {
      ASSERT_TRUE(fd) << what;
      Input input{UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0)), UniqueFd()};
      const FileId id = fileOf(input.daemonEnd.get());
      const ProcessResult r = runWith(emptyFrame, input);
      EXPECT_EQ(r.exitCode(), 0) << what << ": " << r.err;
      EXPECT_EQ(onlyReader(id), -1) << what;
    }
  }
  for (const std::string& frame : {frameBytes("exec-guarded", {"true"}), frameBytes("exec-tty", {"true"})}) {
    Input input = openInput(Kind::pipe);
    const FileId id = fileOf(input.daemonEnd.get());
    if (frame.find("guarded") != std::string::npos) writeOnce(input.serverEnd.get(), kGuardBytes);
    const ProcessResult r = runWith(frame, input);
    EXPECT_EQ(r.exitCode(), 0) << frame << ": " << r.err;
    EXPECT_EQ(onlyReader(id), -1) << frame;
  }
  {
    Input input = openInput(Kind::pipe);
    const FileId id = fileOf(input.daemonEnd.get());
    ProcessOptions o = daemonWith("");
    o.stdinFd = input.daemonEnd.get();
    writeOnce(input.serverEnd.get(), frameBytes("exec", {"true"}));
    input.serverEnd.reset();
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.exitCode(), 0) << r.err;
    input.daemonEnd.reset();
    EXPECT_EQ(onlyReader(id), -1) << "a frame on the input";
  }
}

// One socket for the input and the output, as a server may give it: the
// reader holds it until the guard is in, then the output ends behind the
// command's.
TEST_F(LateGuardTest, OneSocketBothWaysEndsWithTheGuard) {
  Input input = openInput(Kind::socket);
  const FileId id = fileOf(input.daemonEnd.get());
  ProcessOptions o = daemonWith("");
  for (const std::string& word : encodeFrameWords(frameBytes("exec-null", {"echo", "out"}))) o.argv.push_back(word);
  o.stdinFd = input.daemonEnd.get();
  o.stdoutFd = input.daemonEnd.get();
  o.stderrFd = input.daemonEnd.get();
  o.onStart = [&](pid_t) { input.daemonEnd.reset(); };
  const ProcessResult r = runProcess(o);
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode(), 0);
  const pid_t reader = onlyReader(id);
  ASSERT_GT(reader, 0) << "one socket both ways";
  EXPECT_TRUE(eventually([&] { return sleeping(reader); }));
  std::string got;
  EXPECT_FALSE(atEnd(input.serverEnd.get(), got)) << "the output ended before the guard came";
  EXPECT_EQ(writeOnce(input.serverEnd.get(), kGuardBytes), static_cast<ssize_t>(kGuard.size()));
  EXPECT_TRUE(eventually([&] { return gone(reader); }));
  EXPECT_TRUE(eventually([&] { return atEnd(input.serverEnd.get(), got); })) << "the output's end never came";
  EXPECT_EQ(got, "out\n");
}

}  // namespace
}  // namespace vorn::testing
