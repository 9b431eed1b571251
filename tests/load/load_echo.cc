// load_echo CODE [WORD...]: the remote end of the load test. Writes each WORD
// back on standard output, each followed by a zero byte, writes the list of
// its open descriptors on standard error, and exits with CODE.
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <unistd.h>

namespace {

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string openDescriptors() {
  std::set<int> fds;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != own) fds.insert(fd);
    }
    ::closedir(dir);
  }
  std::string text = "fds";
  for (int fd : fds) text += " " + std::to_string(fd);
  return text + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int code = std::atoi(argv[1]);
  std::string out;
  for (int i = 2; i < argc; ++i) {
    out.append(argv[i]);
    out.push_back('\0');
  }
  if (!writeAll(STDOUT_FILENO, out) || !writeAll(STDERR_FILENO, openDescriptors())) return 3;
  return code;
}
