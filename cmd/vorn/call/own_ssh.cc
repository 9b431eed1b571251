#include "cmd/vorn/call/own_ssh.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/host.h"
#include "common/process_tree.h"
#include "common/program_search.h"

namespace vorn {
namespace {

// Far more than any chain of processes, and a bound on a walk up a process
// tree that pid reuse could make circular.
constexpr int kMostAncestors = 256;

std::optional<ExecutableId> fileId(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return ExecutableId{status.st_dev, status.st_ino};
}

}  // namespace

std::optional<std::string> runningAsOwnSsh() {
  const std::string line = "run as the ssh of a vorn: put the real ssh first on vorn's PATH";
  const pid_t self = ::getpid();
  const std::optional<ExecutableId> own = executableOf(self);
  if (!own) return std::nullopt;
  // Under a user-mode emulator (qemu-user through binfmt_misc) the process
  // table names the emulator as the file of every emulated process, and only
  // this process's own view of itself names vorn: the table cannot tell vorn
  // from any other emulated program, so the walk is not made.
  Result<std::string> ownPath = platform::executablePath();
  if (!ownPath || fileId(*ownPath) != own) return std::nullopt;
  // No ssh to start, no loop: the call says what is missing.
  Result<std::string> sshPath = lookUpProgram("ssh");
  if (!sshPath) return std::nullopt;
  const std::optional<ExecutableId> ssh = fileId(*sshPath);
  if (ssh == own) return line;

  int vornsAbove = 0;
  pid_t below = self;
  // The first parent is the kernel's answer: no read of the process table.
  std::optional<pid_t> at = ::getppid();
  // Init (a container's vorn may be it) has no parent to look at; 0 is a
  // parent in another pid namespace.
  for (int i = 0; at && *at > 1 && i < kMostAncestors; ++i) {
    if (executableOf(*at) == own) {
      // `below` is what that vorn started as its ssh, or what it became.
      if (below == self || !ssh || executableOf(below) != ssh) return line;
      if (++vornsAbove > kMostVornsAbove) return line;
    }
    below = *at;
    at = parentProcess(*at);
  }
  return std::nullopt;
}

}  // namespace vorn
