#include "cmd/vornd/command_settings.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <unordered_set>

#include "common/environment.h"
#include "common/program_search.h"
#include "common/quote.h"
#include "common/unique_fd.h"

extern char** environ;

namespace vorn {
namespace {

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The directory, opened for the child to enter and for the PATH search to
// look from. A path only, so a directory that may be searched but not read
// opens too; whether it may be entered is asked apart, so that a failure is
// the cd's own, before any search.
Result<UniqueFd> openDirectory(const std::string& name) {
  const std::string failure = "cd " + quote(name);
  UniqueFd fd(::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errnoError(failure, errno);
  // Resolving "." from it needs the search permission that fchdir needs.
  // A filter that refuses the check leaves the answer to the child's fchdir.
  if (::faccessat(fd.get(), ".", X_OK, AT_EACCESS) != 0 && errno != EPERM && errno != ENOSYS) {
    return errnoError(failure, errno);
  }
  return fd;
}

}  // namespace

std::vector<char*> environmentWith(char* const* base, const std::vector<std::string>& storage) {
  // Walked from the back, so that the last entry of each name is kept.
  std::unordered_set<std::string_view> set;
  std::vector<char*> added;
  for (auto it = storage.rbegin(); it != storage.rend(); ++it) {
    if (set.insert(nameOf(*it)).second) added.push_back(const_cast<char*>(it->c_str()));
  }
  std::vector<char*> env;
  for (char* entry : childEnvironment(base)) {
    if (entry == nullptr) break;
    const std::string_view view = entry;
    if (view.find('=') == std::string_view::npos || set.count(nameOf(view)) == 0) env.push_back(entry);
  }
  env.insert(env.end(), added.rbegin(), added.rend());
  env.push_back(nullptr);
  return env;
}

Result<StartedChild> startWithSettings(const std::vector<std::string>& argv, const CommandSettings& settings,
                                       SpawnOptions options) {
  UniqueFd directory;
  std::string directoryName;
  if (settings.directory) {
    directoryName.assign(*settings.directory);
    Result<UniqueFd> opened = openDirectory(directoryName);
    if (!opened) return opened.error();
    directory = std::move(*opened);
    options.directoryFd = directory.get();
    options.directoryName = directoryName;
  }
  const std::vector<std::string> storage(settings.environment.begin(), settings.environment.end());
  std::vector<char*> env = environmentWith(environ, storage);
  options.environment = env.data();

  const char* pathList = nullptr;
  for (char* entry : env) {
    if (entry != nullptr && std::string_view(entry).starts_with("PATH=")) pathList = entry + 5;
  }
  Result<std::string> path = lookUpProgramIn(argv.at(0), pathList, directory ? directory.get() : AT_FDCWD);
  if (!path) return path.error();
  return startWatchedProgramAt(*path, argv, options);
}

}  // namespace vorn
