#include "cmd/vornd/command_settings.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>

#include "cmd/vornd/command_directory.h"
#include "common/environment.h"
#include "common/program_search.h"
#include "common/quote.h"
#include "common/unique_fd.h"

extern char** environ;

namespace vorn {
namespace {

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The directory, opened for the child to enter and for the PATH search to
// look from: a path only, so that a directory that may be searched but not
// read opens too. Whether it may be entered the child's fchdir finds out.
Result<UniqueFd> openDirectory(const std::string& name) {
  UniqueFd fd(::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errnoError("cd " + quote(name), errno);
  return fd;
}

// Before a failed search is told, whether the directory could have been
// entered at all, since that failure comes first: resolving "." from it needs
// the search permission that fchdir needs. A filter that refuses the check
// leaves the search's failure.
std::optional<Error> enterRefusal(int fd, const std::string& name) {
  if (::faccessat(fd, ".", X_OK, AT_EACCESS) == 0 || errno == EPERM || errno == ENOSYS) return std::nullopt;
  return errnoError("cd " + quote(name), errno);
}

}  // namespace

std::vector<char*> environmentWith(char* const* base, std::span<const std::string_view> entries, std::string& storage) {
  // One buffer for every entry, each with its zero byte, and no set: a
  // frame's few names are sorted and searched, at a few allocations a frame.
  std::size_t bytes = 0;
  for (std::string_view entry : entries) bytes += entry.size() + 1;
  storage.clear();
  storage.reserve(bytes);
  std::vector<std::size_t> starts;
  starts.reserve(entries.size());
  for (std::string_view entry : entries) {
    starts.push_back(storage.size());
    storage.append(entry).push_back('\0');
  }
  // The index of each name's last entry, in the order of the names.
  std::vector<std::size_t> last(entries.size());
  for (std::size_t i = 0; i < last.size(); ++i) last[i] = i;
  const auto name = [&](std::size_t i) { return nameOf(entries[i]); };
  std::stable_sort(last.begin(), last.end(), [&](std::size_t a, std::size_t b) { return name(a) < name(b); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < last.size(); ++i) {
    if (kept > 0 && name(last[kept - 1]) == name(last[i])) {
      last[kept - 1] = last[i];  // stable: the later entry comes later
    } else {
      last[kept++] = last[i];
    }
  }
  last.resize(kept);
  const auto isSet = [&](std::string_view n) {
    const auto it = std::lower_bound(last.begin(), last.end(), n,
                                     [&](std::size_t i, std::string_view key) { return name(i) < key; });
    return it != last.end() && name(*it) == n;
  };

  std::vector<char*> env = childEnvironment(base);
  env.pop_back();  // its null
  std::erase_if(env, [&](char* entry) {
    const std::string_view view = entry;
    return view.find('=') != std::string_view::npos && isSet(nameOf(view));
  });
  // In the order given, each name at its last entry, unless that takes it away.
  std::sort(last.begin(), last.end());
  for (std::size_t i : last) {
    if (entries[i].find('=') != std::string_view::npos) env.push_back(storage.data() + starts[i]);
  }
  env.push_back(nullptr);
  return env;
}

Result<StartedChild> startCommand(const std::vector<std::string>& argv, const CommandSettings& settings,
                                  SpawnOptions options) {
  UniqueFd directory;
  std::string directoryName;
  // The command's own variables come behind PWD, so that one it is given wins.
  std::vector<std::string_view> entries;
  std::string pwdEntry = "PWD";
  if (settings.directory) {
    directoryName.assign(*settings.directory);
    Result<UniqueFd> opened = openDirectory(directoryName);
    if (!opened) return opened.error();
    directory = std::move(*opened);
    options.directoryFd = directory.get();
    options.directoryName = directoryName;
    // The login directory's PWD would name another directory: better none.
    if (std::optional<std::string> pwd = commandPwd(directory.get(), directoryName)) pwdEntry.append("=").append(*pwd);
    entries.reserve(settings.environment.size() + 1);
    entries.push_back(pwdEntry);
  }
  entries.insert(entries.end(), settings.environment.begin(), settings.environment.end());
  std::string storage;
  std::vector<char*> env = environmentWith(environ, entries, storage);
  options.environment = env.data();

  const char* pathList = nullptr;
  for (char* entry : env) {
    if (entry != nullptr && std::string_view(entry).starts_with("PATH=")) pathList = entry + 5;
  }
  Result<std::string> path = lookUpProgramIn(argv.at(0), pathList, directory ? directory.get() : AT_FDCWD);
  if (!path) {
    if (directory) {
      if (std::optional<Error> refusal = enterRefusal(directory.get(), directoryName)) return *refusal;
    }
    return path.error();
  }
  Result<StartedChild> child = startWatchedProgramAt(*path, argv, options);
  // The launch names a directory that the child could not enter as
  // openDirectory does; any other failure is the program's.
  if (!child && !(directory && child.error().what == "cd " + quote(directoryName))) {
    return child.error();
  }
  return child;
}

}  // namespace vorn
