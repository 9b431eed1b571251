#include "common/program_search.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/quote.h"

namespace vorn {

ProgramLookup findProgram(std::string_view name, const char* pathList,
                          const std::function<bool(const std::string&)>& qualifies) {
  if (name.find('/') != std::string_view::npos) return {ProgramLookup::found, std::string(name)};
  // No file name holds a zero byte; the system would see only its front.
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos || pathList == nullptr ||
      *pathList == '\0') {
    return {ProgramLookup::notFound, {}};
  }
  std::string_view rest = pathList;
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (dir.empty()) dir = ".";
    std::string candidate;
    candidate.reserve(dir.size() + 1 + name.size());
    candidate.append(dir).append("/").append(name);
    if (qualifies(candidate)) {
      if (dir.front() != '/') return {ProgramLookup::foundRelative, std::move(candidate)};
      return {ProgramLookup::found, std::move(candidate)};
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {ProgramLookup::notFound, {}};
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

Result<std::string> lookUpProgram(std::string_view name) {
  ProgramLookup lookup = findProgram(name, std::getenv("PATH"), isExecutableFile);
  switch (lookup.outcome) {
    case ProgramLookup::found: return std::move(lookup.path);
    case ProgramLookup::foundRelative:
      return textError("exec: " + quote(name) + ": cannot run executable found relative to current directory");
    case ProgramLookup::notFound: break;
  }
  return textError("exec: " + quote(name) + ": executable file not found in $PATH");
}

}  // namespace vorn
