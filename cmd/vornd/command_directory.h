// The PWD of a command that runs in the directory of its frame's settings:
// the name a shell's cd would give it, when that name leads to the
// directory the command is in, else the directory's physical path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// `name` taken from `base` (an absolute path) unless it is absolute itself,
// then written as a shell's cd writes its logical path: one slash between
// components, no "." component, each ".." taking away the component in front
// of it (none at the root), no slash at the end but the root's own. Pure
// code: whether the result leads where `name` does, the caller finds out.
std::string logicalPath(std::string_view base, std::string_view name);

// The absolute path that names `directoryFd`'s directory, opened as `name`
// from the daemon's working directory: the logical path of `name`, taken
// from the daemon's PWD where that names its working directory and from
// getcwd's path otherwise, when it leads to the same directory (it may not,
// where a ".." follows a symbolic link); else the directory's physical
// path. Nothing when no path that leads there can be found (a directory
// removed meanwhile, or one outside the daemon's root).
std::optional<std::string> commandPwd(int directoryFd, std::string_view name);

}  // namespace vorn
