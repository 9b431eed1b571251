/*
 * Turns a program's name into the path to execute. The search in findProgram touches no file
 * itself: it builds candidates and leaves the judgement to a callback, for which lookUpProgramIn
 * passes the check against the file system. That check asks the kernel first and turns to the mode
 * bits only where the question itself is refused.
 */
#include "common/program_search.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/quote.h"

namespace vorn {

ProgramLookup findProgram(std::string_view name, const char* pathList,
                          const std::function<bool(const std::string&)>& qualifies) {
  // `qualifies` is not asked here, so a path that does not exist also counts as found.
  if (name.find('/') != std::string_view::npos) return {ProgramLookup::found, std::string(name)};
  // No file name holds a zero byte; the system would see only its front.
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos || pathList == nullptr ||
      *pathList == '\0') {
    return {ProgramLookup::notFound, {}};
  }
  std::string_view rest = pathList;
  while (true) {
    const std::size_t colon = rest.find(':');
    // Without a further colon the count is npos and takes the whole rest: "/a::/b" gives "/a", ""
    // and "/b".
    std::string_view dir = rest.substr(0, colon);
    if (dir.empty()) dir = ".";
    std::string candidate;
    candidate.reserve(dir.size() + 1 + name.size());
    candidate.append(dir).append("/").append(name);
    if (qualifies(candidate)) {
      // The search ends here even if a later directory has the program too: with "./tool" present,
      // ":/b" never gets to "/b/tool".
      if (dir.front() != '/') return {ProgramLookup::foundRelative, std::move(candidate)};
      return {ProgramLookup::found, std::move(candidate)};
    }
    // Tested after the candidate, so that the empty element behind a trailing ":" is still tried.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {ProgramLookup::notFound, {}};
}

bool executableByMode(mode_t mode, uid_t owner, gid_t group, const Credentials& user) {
  if (user.euid == 0) return (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  // The first class that fits decides alone: with mode 0011 the owner is refused, though group and
  // others may execute.
  if (user.euid == owner) return (mode & S_IXUSR) != 0;
  if (user.egid == group || std::find(user.groups.begin(), user.groups.end(), group) != user.groups.end()) {
    return (mode & S_IXGRP) != 0;
  }
  return (mode & S_IXOTH) != 0;
}

namespace {

bool executableByModeForMe(const struct stat& st) {
  std::vector<gid_t> groups;
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    groups.resize(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    // If the second call fails, the list is empty and only the effective group counts.
    groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  return executableByMode(st.st_mode, st.st_uid, st.st_gid, {::geteuid(), ::getegid(), groups});
}

}  // namespace

bool isExecutableFile(const std::string& path) { return isExecutableFileAt(AT_FDCWD, path); }

bool isExecutableFileAt(int dirFd, const std::string& path) {
  struct stat st {};
  // Directories go first, since their execute bit means search permission and faccessat would
  // accept it.
  if (::fstatat(dirFd, path.c_str(), &st, 0) != 0 || S_ISDIR(st.st_mode)) return false;
  if (::faccessat(dirFd, path.c_str(), X_OK, AT_EACCESS) == 0) return true;
  // EPERM never answers an execute check; with ENOSYS the C library may
  // not have emulated the call. Either way a filter refused it.
  if (errno != EPERM && errno != ENOSYS) return false;
  return executableByModeForMe(st);
}

Result<std::string> lookUpProgram(std::string_view name) {
  return lookUpProgramIn(name, std::getenv("PATH"), AT_FDCWD);
}

Result<std::string> lookUpProgramIn(std::string_view name, const char* pathList, int dirFd) {
  ProgramLookup lookup =
      findProgram(name, pathList, [dirFd](const std::string& path) { return isExecutableFileAt(dirFd, path); });
  switch (lookup.outcome) {
    case ProgramLookup::found: return std::move(lookup.path);
    case ProgramLookup::foundRelative:
      return textError("exec: " + quote(name) + ": cannot run executable found relative to current directory");
    case ProgramLookup::notFound: break;
  }
  return textError("exec: " + quote(name) + ": executable file not found in $PATH");
}

}  // namespace vorn
