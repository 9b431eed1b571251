#include "cmd/vornd/command_directory.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vorn {
namespace {

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Whether the absolute `path` leads to the directory of `target`'s fstat.
bool leadsTo(const std::string& path, const struct stat& target) {
  struct stat st {};
  return isAbsolute(path) && ::stat(path.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
         st.st_ino == target.st_ino;
}

// The daemon's working directory, as its login shell named it in PWD when
// that leads there, else as getcwd finds it; empty when neither does.
std::string daemonDirectory() {
  struct stat here {};
  if (::stat(".", &here) != 0) return {};
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && leadsTo(pwd, here)) return pwd;
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  // Linux marks a directory outside the root with "(unreachable)" in front.
  std::string path(buffer.data());
  return isAbsolute(path) ? path : std::string();
}

// Where the descriptor's directory lies now, as the kernel names it: the
// path getcwd would give from inside it.
std::string physicalPath(int directoryFd) {
  const std::string link = "/proc/self/fd/" + std::to_string(directoryFd);
  std::vector<char> buffer(PATH_MAX);
  while (true) {
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string logicalPath(std::string_view base, std::string_view name) {
  std::vector<std::string_view> components;
  const auto add = [&components](std::string_view path) {
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view component = path.substr(0, slash);
      if (component == "..") {
        if (!components.empty()) components.pop_back();
      } else if (!component.empty() && component != ".") {
        components.push_back(component);
      }
      if (slash == std::string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
  };
  if (!isAbsolute(name)) add(base);
  add(name);
  std::string path;
  for (std::string_view component : components) path.append("/").append(component);
  return path.empty() ? "/" : path;
}

std::optional<std::string> commandPwd(int directoryFd, std::string_view name) {
  struct stat target {};
  if (::fstat(directoryFd, &target) != 0) return std::nullopt;
  const std::string base = isAbsolute(name) ? std::string() : daemonDirectory();
  if (isAbsolute(name) || !base.empty()) {
    std::string logical = logicalPath(base, name);
    if (leadsTo(logical, target)) return logical;
  }
  std::string physical = physicalPath(directoryFd);
  if (leadsTo(physical, target)) return physical;
  return std::nullopt;
}

}  // namespace vorn
