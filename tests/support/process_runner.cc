/*
 * Runs one child per call: fork and execve start it, a poll loop feeds its input and collects its
 * output through pipes, and a wait with the same deadline reaps it. The argument and environment
 * arrays are built before the fork and only used in the child. Separately, once the process is a
 * subreaper, orphaned descendants become its children, and a scan of /proc finds them for killing.
 */
#include "tests/support/process_runner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorn::testing {
namespace {

// The pointers lead into strings, which must stay alive and unchanged while they are used; execve
// needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

// Sets a disposition through the raw call, which unlike the C library's
// also takes the two signals that the library reserves. A kernel struct
// sigaction with only its first member, the handler, set.
void setDisposition(int signal, __sighandler_t handler) {
  unsigned long action[8] = {reinterpret_cast<unsigned long>(handler)};
  ::syscall(SYS_rt_sigaction, signal, action, nullptr, 8);
}

// Runs in the forked child and ends in execve or _exit, which skips the exit handlers and stdio
// buffers copied from the test. Status 126 means the directory change failed, 127 that the program
// could not be executed.
[[noreturn]] void execChild(const ProcessOptions& o, int in, int out, int err, std::vector<char*>& argv,
                            std::vector<char*>& env) {
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : o.blockedSignals) sigaddset(&mask, s);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (o.newProcessGroup) ::setpgid(0, 0);
  // execve keeps ignored signals ignored, SIGPIPE from runProcess among them, so they are reset
  // first; SIGKILL and SIGSTOP cannot be changed.
  for (int s = 1; s <= 64; ++s) {
    if (s != SIGKILL && s != SIGSTOP) setDisposition(s, SIG_DFL);
  }
  for (int s : o.ignoredSignals) setDisposition(s, SIG_IGN);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // Must follow dup2, which would open them again.
  for (int fd : o.closedFds) ::close(fd);
  // Only what the test chose reaches the program, not what the test runner inherited.
  ::close_range(3, ~0u, 0);
  if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(126);
  ::execve(o.program.c_str(), argv.data(), env.data());
  ::_exit(127);
}

}  // namespace

bool ProcessResult::exited() const { return WIFEXITED(waitStatus); }
int ProcessResult::exitCode() const { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }
int ProcessResult::termSignal() const { return WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0; }

ProcessResult runProcess(const ProcessOptions& o) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
  std::vector<std::string> argvStrings = o.argv;
  std::vector<std::string> envStrings;
  if (o.env) {
    envStrings = *o.env;
  } else {
    for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
  }
  std::vector<char*> argv = pointers(argvStrings);
  std::vector<char*> env = pointers(envStrings);

  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    execChild(o, o.stdinFd ? *o.stdinFd : in[0], o.stdoutFd ? *o.stdoutFd : out[1], o.stderrFd ? *o.stderrFd : err[1],
              argv, env);
  }
  if (o.newProcessGroup) ::setpgid(pid, pid);  // as the child does: either may come first
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  int openOutputs = 2;
  // An output that was handed over is not read here: poll skips a descriptor of -1, and
  // openOutputs counts only the pipes still to drain.
  for (int* fd : {o.stdoutFd ? &out[0] : nullptr, o.stderrFd ? &err[0] : nullptr}) {
    if (fd == nullptr) continue;
    ::close(*fd);
    *fd = -1;
    --openOutputs;
  }
  if (o.stdinFd) {
    ::close(in[1]);
    in[1] = -1;
  }

  ProcessResult result;
  std::size_t written = 0;
  if (in[1] >= 0 && o.input.empty()) {
    ::close(in[1]);
    in[1] = -1;
  }
  // A blocking write could stall on a full pipe while the child waits for its own output to be
  // read, and neither would move.
  if (in[1] >= 0) ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + o.timeout;
  if (o.onStart) o.onStart(pid);
  while (openOutputs > 0 || in[1] >= 0) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    // The 200 ms limit lets the deadline be checked while the child is silent.
    const int ready = ::poll(fds, 3, 200);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      // The child is reaped further down, and the output read so far is kept.
      result.timedOut = true;
      break;
    }
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      // Data may remain in the pipe after a hangup, so it is closed when read returns 0 or fails,
      // not on POLLHUP itself.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --openOutputs;
      }
    }
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(in[1], o.input.data() + written, o.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Of 100000 bytes, a first write of 65536 leaves 34464 for a later round. EPIPE from a child
      // that stopped reading just ends the input.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == o.input.size()) {
        ::close(in[1]);
        in[1] = -1;
      }
    }
  }
  for (int fd : {out[0], err[0], in[1]}) {
    if (fd >= 0) ::close(fd);
  }
  // The outputs may have been handed over instead of captured, so the end of
  // the output does not tell that the child has ended: wait, up to the deadline.
  while (true) {
    const pid_t done = ::waitpid(pid, &result.waitStatus, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      while (::waitpid(pid, &result.waitStatus, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ::usleep(2000);
  }
  return result;
}

void becomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<pid_t> remainingChildren() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Entries such as self are not wholly numeric and are skipped.
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    // The process may have ended since readdir named it.
    if (!std::getline(stat, line)) continue;
    // The command name may hold blanks and parentheses; the fields after it do not.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    // For "42 (a) b) S 7" the text after the last parenthesis gives state S and parent 7.
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return children;
}

void killRemainingChildren() {
  // Killing first keeps the wait from blocking on a running child; one that has already ended is
  // merely reaped.
  for (pid_t pid : remainingChildren()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace vorn::testing
