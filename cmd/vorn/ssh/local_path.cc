#include "cmd/vorn/ssh/local_path.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error_text.h"
#include "common/platform/file_system.h"
#include "common/quote.h"
#include "common/unique_fd.h"

namespace vorn {
namespace {

// The kernel follows at most 40 links for one name.
constexpr int kMaxLinks = 40;
// A known-hosts file larger than this is read no further, and refused.
constexpr std::size_t kMaxKnownHostsBytes = 16 << 20;

bool trustedOwner(uid_t uid) { return uid == 0 || uid == ::getuid(); }
bool othersMayWrite(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

std::deque<std::string> namesOf(std::string_view path) {
  std::deque<std::string> names;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    names.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

// Where the walk ended: the directory that holds the last name, and the
// object itself if it exists.
struct Reached {
  UniqueFd directory;
  std::string directoryName;
  struct stat directoryStatus {};
  std::string name;  // of the object in `directory`; "" when the object is the directory
  std::string resolved;
  bool exists = false;
  struct stat status {};
};

// The walk the kernel makes for `path`, one name at a time from "/" with
// O_NOFOLLOW: each link is read and followed as the kernel would, each ".."
// taken from the directory the walk is in, and every directory entered is
// checked. A failure is the refusal's reason.
class Walk {
 public:
  std::variant<Reached, std::string> run(const std::string& absolute) {
    if (std::optional<std::string> failure = enterRoot()) return *failure;
    std::deque<std::string> todo = namesOf(absolute);
    int links = 0;
    while (!todo.empty()) {
      const std::string name = todo.front();
      todo.pop_front();
      const bool last = todo.empty();
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        UniqueFd parent(::openat(dir_.get(), "..", platform::kLookAtDirectory | O_CLOEXEC));
        if (!parent) return failed(where_, errno);
        const std::size_t slash = where_.rfind('/');
        where_ = slash == 0 ? "/" : where_.substr(0, slash);
        if (std::optional<std::string> failure = enter(std::move(parent))) return *failure;
        continue;
      }
      const std::string at = joined(where_, name);
      struct stat status {};
      if (::fstatat(dir_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        // A missing name: ssh finds nothing there, and whoever may write to
        // the deepest directory that exists could make it.
        if (code == ENOENT) return reached(name, at, false, status);
        return failed(at, code);
      }
      if (S_ISLNK(status.st_mode)) {
        if (!trustedOwner(status.st_uid)) return quote(at) + " is a symbolic link of another user's";
        if (++links > kMaxLinks) return failed(at, ELOOP);
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(dir_.get(), name.c_str(), target, sizeof target - 1);
        if (n < 0) return failed(at, errno);
        const std::string_view text(target, static_cast<std::size_t>(n));
        std::deque<std::string> more = namesOf(text);
        todo.insert(todo.begin(), more.begin(), more.end());
        if (text.starts_with('/')) {
          if (std::optional<std::string> failure = enterRoot()) return *failure;
        }
        continue;
      }
      if (last) return reached(name, at, true, status);
      if (!S_ISDIR(status.st_mode)) return failed(at, ENOTDIR);
      UniqueFd next(::openat(dir_.get(), name.c_str(), platform::kLookAtDirectory | O_NOFOLLOW | O_CLOEXEC));
      if (!next) return failed(at, errno);
      where_ = at;
      if (std::optional<std::string> failure = enter(std::move(next))) return *failure;
    }
    // The name ends at a directory ("/", "dir/", "dir/."): that is the object.
    return reached("", where_, true, dirStatus_);
  }

 private:
  static std::string joined(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
  }

  static std::string failed(const std::string& at, int code) { return quote(at) + ": " + errorText(code); }

  std::optional<std::string> enterRoot() {
    UniqueFd root(::open("/", platform::kLookAtDirectory | O_CLOEXEC));
    if (!root) return failed("/", errno);
    where_ = "/";
    return enter(std::move(root));
  }

  // Every directory on the way: the caller's or root's, that nobody else may
  // write to unless it is sticky, on a file system that holds real files.
  std::optional<std::string> enter(UniqueFd directory) {
    if (::fstat(directory.get(), &dirStatus_) != 0) return failed(where_, errno);
    if (platform::isPseudoFileSystem(directory.get())) {
      return "lies in " + quote(where_) + ", whose files the kernel makes up for each reader";
    }
    if (!trustedOwner(dirStatus_.st_uid)) return "lies in " + quote(where_) + ", owned by another user";
    if (othersMayWrite(dirStatus_) && (dirStatus_.st_mode & S_ISVTX) == 0) {
      return "lies in " + quote(where_) + ", which others may write to";
    }
    dir_ = std::move(directory);
    return std::nullopt;
  }

  Reached reached(const std::string& name, const std::string& at, bool exists, const struct stat& status) {
    Reached out;
    out.directory = std::move(dir_);
    out.directoryName = where_;
    out.directoryStatus = dirStatus_;
    out.name = name;
    out.resolved = at;
    out.exists = exists;
    out.status = status;
    return out;
  }

  UniqueFd dir_;
  std::string where_ = "/";
  struct stat dirStatus_ {};
};

bool isDevNull(const struct stat& status) {
  return platform::isNullDevice(status);
}

std::string resolvedNote(const std::string& given, const std::string& resolved) {
  return given == resolved ? "" : " (" + quote(resolved) + ")";
}

// Reads the known-hosts file it found, through a descriptor of the very file.
std::optional<std::string> readKnownHosts(const Reached& at) {
  UniqueFd fd(::openat(at.directory.get(), at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || status.st_ino != at.status.st_ino || status.st_dev != at.status.st_dev) {
    return std::nullopt;
  }
  std::string text;
  char chunk[65536];
  while (text.size() <= kMaxKnownHostsBytes) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// What the object itself must be, for its use.
std::optional<std::string> objectRefusal(const LocalPathValue& value, const Reached& at) {
  const std::string here = resolvedNote(value.value, at.resolved);
  if (!at.exists) {
    if (value.use == LocalPathUse::configFile) return here + ": " + errorText(ENOENT);
    // ssh would make it, or read what someone else made there first.
    if (othersMayWrite(at.directoryStatus)) {
      return here + " does not exist, and others may write to " + quote(at.directoryName) +
             ", where they could make it";
    }
    return std::nullopt;
  }
  const struct stat& status = at.status;
  UniqueFd object = platform::openToLook(at.directory.get(), at.name.empty() ? "." : at.name.c_str());
  if (!object) return here + ": " + errorText(errno);
  if (platform::isPseudoFileSystem(object.get())) return here + " is a file the kernel makes up for each reader";
  if (value.use == LocalPathUse::socket) {
    if (!S_ISSOCK(status.st_mode)) return here + " is not a socket";
    if (status.st_uid != ::getuid()) return here + " is a socket of another user's, who would read what ssh sends";
    return std::nullopt;
  }
  if (isDevNull(status)) return std::nullopt;
  if (!S_ISREG(status.st_mode)) {
    return here + " is not a regular file (ssh would read a pipe or a device as it comes)";
  }
  if (!trustedOwner(status.st_uid)) return here + " is owned by another user";
  if (othersMayWrite(status)) return here + " may be written by others than its owner";
  if (value.use == LocalPathUse::knownHosts) {
    const std::optional<std::string> text = readKnownHosts(at);
    if (!text) return here + " cannot be read whole";
    if (!isKnownHostsText(*text)) {
      return here + " is not a known-hosts file with a key, and ssh could add a host key to it";
    }
  }
  return std::nullopt;
}

// The home ssh puts in place of "~" and "%d": the password entry's, not
// HOME. Read from /etc/passwd, as a static vorn has no name service; a user
// that is not there gets "" and a refusal of "~".
std::string readHomeOfCaller() {
  UniqueFd fd(::open("/etc/passwd", O_RDONLY | O_CLOEXEC));
  if (!fd) return "";
  std::string text;
  char chunk[65536];
  while (text.size() < (64 << 20)) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  const std::string uid = std::to_string(::getuid());
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // name:password:uid:gid:gecos:home:shell
    std::string_view fields[7];
    std::size_t count = 0;
    while (count < 7) {
      const std::size_t colon = line.find(':');
      fields[count++] = line.substr(0, colon);
      if (colon == std::string_view::npos) break;
      line.remove_prefix(colon + 1);
    }
    if (count == 7 && fields[2] == uid && fields[5].starts_with('/')) return std::string(fields[5]);
  }
  return "";
}

// Read once for all the options of a call.
const std::string& homeOfCaller() {
  static const std::string home = readHomeOfCaller();
  return home;
}

std::string ruleOf(const LocalPathValue& value) {
  if (value.use == LocalPathUse::configFile) {
    return "; vorn passes -F only with /dev/null or a regular file owned by you or root, in directories that only "
           "you or root can change";
  }
  if (value.use == LocalPathUse::socket) {
    return "; vorn passes a socket only of yours, reached through links and directories that only you or root can "
           "change";
  }
  return "; vorn passes a local file only when it, and every link and directory on the way, are yours or root's and "
         "only their owner may change them";
}

// Only a value that begins with "~" or "%d/" is read with the home: the
// others spare the read of the password file, once for each such option.
bool mayNeedHome(std::string_view value) { return value.starts_with('~') || value.starts_with("%d/"); }

}  // namespace

std::optional<std::string> localPathRefusal(const LocalPathValue& value, std::string_view hostWord) {
  const std::string start = value.option + " " + quote(value.value);
  const std::string_view home = mayNeedHome(value.value) ? std::string_view(homeOfCaller()) : std::string_view();
  const std::variant<SshPathText, std::string> read = readSshPath(value, home, hostWord);
  if (const std::string* why = std::get_if<std::string>(&read)) return start + ": " + *why;
  const SshPathText& text = std::get<SshPathText>(read);
  if (text.path.empty()) return std::nullopt;
  std::string absolute = text.path;
  // A directory whose last part ssh makes: the walk enters it, and checks it.
  if (text.lastPartVaries) absolute.append("/.");
  if (!absolute.starts_with('/')) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return start + ": the current directory cannot be found: " + errorText(errno);
    absolute = std::string(cwd) + "/" + absolute;
  }
  Walk walk;
  std::variant<Reached, std::string> reached = walk.run(absolute);
  if (const std::string* why = std::get_if<std::string>(&reached)) return start + ": " + *why + ruleOf(value);
  const Reached& at = std::get<Reached>(reached);
  if (text.lastPartVaries) {
    // Only the directory is known; ssh makes the last part per connection.
    if (!at.exists || !S_ISDIR(at.status.st_mode)) {
      return start + ": " + quote(text.path) + " is not a directory" + ruleOf(value);
    }
    if (othersMayWrite(at.status)) {
      return start + ": its last part holds a % token, and others may write to " + quote(at.resolved) +
             ", where they could make that name" + ruleOf(value);
    }
    return std::nullopt;
  }
  if (std::optional<std::string> why = objectRefusal(value, at)) return start + *why + ruleOf(value);
  return std::nullopt;
}

}  // namespace vorn
