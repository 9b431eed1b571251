// Linux: /proc/PID/stat for the parent, /proc/PID/exe for the file.
#include "common/process_tree.h"

#include <charconv>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace vorn {

std::optional<pid_t> parentProcess(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  // "PID (NAME) STATE PPID ...": NAME is at most 16 bytes, so one read of a
  // page holds the parent; NAME may hold blanks and ")", so the last ")" ends it.
  char buffer[4096];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return std::nullopt;
  const std::string_view stat(buffer, static_cast<std::size_t>(n));
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 4 > stat.size()) return std::nullopt;
  const std::string_view rest = stat.substr(close + 4);  // past ") S "
  const std::string_view field = rest.substr(0, rest.find(' '));
  pid_t parent = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), parent);
  if (error != std::errc() || end != field.data() + field.size() || parent < 0) return std::nullopt;
  return parent;
}

std::optional<ExecutableId> executableOf(pid_t pid) {
  // stat follows the link to the file itself, even one deleted or replaced
  // since the process started it.
  const std::string path = "/proc/" + std::to_string(pid) + "/exe";
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return ExecutableId{status.st_dev, status.st_ino};
}

}  // namespace vorn
