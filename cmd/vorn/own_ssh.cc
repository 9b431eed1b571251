#include "cmd/vorn/own_ssh.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

#include "common/environment.h"
#include "common/unique_fd.h"

extern char** environ;

namespace vorn {
namespace {

// Far more than any chain of wrappers, and a bound on a walk up the process
// tree that /proc could make circular under pid reuse.
constexpr int kMostAncestors = 256;

std::optional<pid_t> pidOf(std::string_view text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The parent of `pid` by /proc/PID/stat: "PID (NAME) STATE PPID ...", where
// NAME may hold blanks and parentheses, so the last ")" ends it.
std::optional<pid_t> parentOf(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[1024];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return std::nullopt;
  const std::string_view stat(buffer, static_cast<std::size_t>(n));
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 4 > stat.size()) return std::nullopt;
  std::string_view rest = stat.substr(close + 4);  // past ") S "
  return pidOf(rest.substr(0, rest.find(' ')));
}

// Whether `marked` is this process or an ancestor of it. Where the chain
// cannot be read, the answer is yes: a loop that goes on costs more than a
// call refused.
bool isSelfOrAncestor(pid_t marked) {
  pid_t pid = ::getpid();
  for (int i = 0; i < kMostAncestors; ++i) {
    if (pid == marked) return true;
    // Init (a container's vorn may be it) has no parent to look at; 0 is a
    // parent in another pid namespace, which no mark of this one names.
    if (pid <= 1) return false;
    const std::optional<pid_t> parent = i == 0 ? std::optional<pid_t>(::getppid()) : parentOf(pid);
    if (!parent) return true;
    pid = *parent;
  }
  return false;
}

bool isMark(const char* entry) {
  const std::size_t length = sizeof kSshOfVariable - 1;
  return std::strncmp(entry, kSshOfVariable, length) == 0 && entry[length] == '=';
}

}  // namespace

std::optional<std::string> runningAsOwnSsh() {
  const char* value = std::getenv(kSshOfVariable);
  if (value == nullptr) return std::nullopt;
  // A mark that names no process cannot be of a vorn above this one.
  const std::optional<pid_t> marked = pidOf(value);
  if (!marked || !isSelfOrAncestor(*marked)) return std::nullopt;
  return "run as the ssh of a vorn: put the real ssh first on vorn's PATH";
}

SshEnvironment::SshEnvironment() : mark_(std::string(kSshOfVariable) + "=" + std::to_string(::getpid())) {
  for (char* entry : childEnvironment(environ)) {
    if (entry != nullptr && !isMark(entry)) entries_.push_back(entry);
  }
  entries_.push_back(mark_.data());
  entries_.push_back(nullptr);
}

}  // namespace vorn
