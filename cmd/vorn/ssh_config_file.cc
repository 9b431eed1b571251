#include "cmd/vorn/ssh_config_file.h"

#include <cerrno>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/error_text.h"
#include "common/quote.h"

namespace vorn {
namespace {

constexpr std::string_view kRule =
    "; vorn passes -F only with /dev/null or a regular file owned by you or root, in directories that only you or "
    "root can change";

// Owned by the caller (ssh's real uid) or root.
bool trustedOwner(const struct stat& status) { return status.st_uid == 0 || status.st_uid == ::getuid(); }

// The path made absolute, split into its names, "." dropped and ".." taken
// back. Taking ".." back by name is sound because the walk refuses every
// symbolic link on the way.
std::optional<std::vector<std::string>> names(std::string_view path) {
  std::string absolute;
  if (!path.starts_with('/')) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
    absolute.append(cwd).append("/");
  }
  absolute.append(path);
  std::vector<std::string> out;
  for (std::size_t at = 0; at <= absolute.size();) {
    const std::size_t slash = std::min(absolute.find('/', at), absolute.size());
    const std::string name = absolute.substr(at, slash - at);
    if (name == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!name.empty() && name != ".") {
      out.push_back(name);
    }
    at = slash + 1;
  }
  return out;
}

}  // namespace

// The file must hold what its owner wrote, and must still be that file when
// ssh opens it a moment later. So:
// - "/dev/null" by that name only: a link to it could be pointed elsewhere;
// - the file itself is regular: a pipe or a device such as /dev/stdin would
//   give ssh whatever comes (in feed mode, the command's own words);
// - owned by the caller or root and writable by neither group nor others, as
//   ssh demands of ~/.ssh/config;
// - no symbolic link anywhere on the path, the last name included: whoever
//   owns a link can point it at another file between this check and ssh's
//   open, and the link's owner is not what decides who can change the file;
// - every directory on the way owned by the caller or root, and writable by
//   nobody else unless sticky (as /tmp is, where others cannot rename or
//   remove the caller's entries): else another user could swap the file.
// What stays is what a user with the caller's or root's rights can do anyway.
std::optional<std::string> sshConfigFileRefusal(std::string_view path) {
  if (path == "/dev/null") return std::nullopt;
  const std::string start = "-F " + quote(path) + ": ";
  if (path.empty()) return start + "names no file" + std::string(kRule);
  const std::optional<std::vector<std::string>> parts = names(path);
  if (!parts) {
    const int code = errno;
    return start + "the current directory cannot be found: " + errorText(code);
  }
  if (parts->empty()) return start + "is not a regular file" + std::string(kRule);

  std::string walked = "/";
  for (std::size_t i = 0; i <= parts->size(); ++i) {
    const bool last = i == parts->size();
    struct stat status {};
    if (::lstat(walked.c_str(), &status) != 0) {
      const int code = errno;
      return start + (last ? "" : quote(walked) + ": ") + errorText(code);
    }
    if (S_ISLNK(status.st_mode)) {
      return start + quote(walked) + " is a symbolic link, which could be pointed elsewhere once checked" +
             std::string(kRule);
    }
    if (last) {
      if (!S_ISREG(status.st_mode)) {
        return start + "is not a regular file (ssh would read a pipe or a device as it comes)" + std::string(kRule);
      }
      if (!trustedOwner(status)) return start + "is owned by another user" + std::string(kRule);
      if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return start + "may be written by others than its owner" + std::string(kRule);
      }
      return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) return start + quote(walked) + " is not a directory";
    if (!trustedOwner(status)) return start + "lies in " + quote(walked) + ", owned by another user" + std::string(kRule);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
      return start + "lies in " + quote(walked) + ", which others may write to" + std::string(kRule);
    }
    if (!walked.ends_with('/')) walked.push_back('/');
    walked.append((*parts)[i]);
  }
  return std::nullopt;
}

}  // namespace vorn
