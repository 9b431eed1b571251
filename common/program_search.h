// Finding a program by name, as both programs start their children.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/result.h"

namespace vorn {

struct ProgramLookup {
  enum Outcome { found, notFound, foundRelative } outcome;
  std::string path;  // the file to execute when found
};

// A name holding a "/" is taken as it is. Any other name is looked up in the
// ":"-separated directories of pathList, an empty element meaning the current
// directory; a null or empty list holds no directory. The first candidate that
// `qualifies` wins; if it was found through a relative directory it is not
// used. "." and ".." are never found.
ProgramLookup findProgram(std::string_view name, const char* pathList,
                          const std::function<bool(const std::string&)>& qualifies);

// The real test for a candidate: it exists (links followed), is not a
// directory, and the effective user may execute it. Where faccessat is
// refused (EPERM or ENOSYS from a seccomp filter), the mode bits decide.
bool isExecutableFile(const std::string& path);
// The same for a path relative to the directory of dirFd (AT_FDCWD: the
// current one).
bool isExecutableFileAt(int dirFd, const std::string& path);

// Whether a user may execute a file by its permission bits alone, as the
// kernel decides without ACLs: root by any execute bit, the owner by the
// owner's bit, a member of the file's group (effective or supplementary) by
// the group's bit, anyone else by the others' bit.
struct Credentials {
  uid_t euid;
  gid_t egid;
  std::span<const gid_t> groups;
};
bool executableByMode(mode_t mode, uid_t owner, gid_t group, const Credentials& user);

// findProgram over the PATH of this process's environment, with the launch
// failure's text when nothing may be started.
Result<std::string> lookUpProgram(std::string_view name);

// The same over pathList, a relative directory of it taken from dirFd's
// directory: for a command that will run in that directory with that PATH.
Result<std::string> lookUpProgramIn(std::string_view name, const char* pathList, int dirFd);

}  // namespace vorn
