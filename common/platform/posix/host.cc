// POSIX: getentropy, an unlinked temporary file, the system's own record of
// the executable's path, and strerror_r.
#include "common/platform/host.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "common/platform/system.h"

#if defined(VORN_SYSTEM_MACOS)
#include <mach-o/dyld.h>
#include <stdint.h>
#elif defined(VORN_SYSTEM_FREEBSD)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif
#if defined(VORN_SYSTEM_MACOS)
#include <sys/random.h>
#endif

namespace vorn::platform {

Result<std::size_t> fillRandom(unsigned char* bytes, std::size_t size) {
  // getentropy gives at most 256 bytes a call.
  constexpr std::size_t kMost = 256;
  for (std::size_t got = 0; got < size;) {
    const std::size_t n = size - got < kMost ? size - got : kMost;
    if (::getentropy(bytes + got, n) != 0) return errnoError("getentropy", errno);
    got += n;
  }
  return size;
}

Result<UniqueFd> openAnonymousFile() {
  // Unlinked at once: no name is left for anyone else to open.
  char name[] = "/tmp/vorn-install.XXXXXX";
  UniqueFd fd(::mkstemp(name));
  if (!fd) return errnoError("mkstemp /tmp", errno);
  const int unlinked = ::unlink(name);
  const int error = errno;
  if (unlinked != 0) return errnoError("unlink " + std::string(name), error);
  if (::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0) return errnoError("fcntl", errno);
  return fd;
}

Result<std::string> executablePath() {
#if defined(VORN_SYSTEM_MACOS)
  char given[PATH_MAX];
  uint32_t size = sizeof given;
  if (::_NSGetExecutablePath(given, &size) != 0) return textError("the executable's path is longer than PATH_MAX");
  // The path the program was started by, which may hold links: resolved, as
  // /proc/self/exe is.
  char resolved[PATH_MAX];
  if (::realpath(given, resolved) == nullptr) return errnoError("realpath " + std::string(given), errno);
  return std::string(resolved);
#elif defined(VORN_SYSTEM_FREEBSD)
  int name[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
  char buffer[PATH_MAX];
  std::size_t size = sizeof buffer;
  if (::sysctl(name, 4, buffer, &size, nullptr, 0) != 0) return errnoError("sysctl kern.proc.pathname", errno);
  return std::string(buffer);
#else
  // What the system has: on Linux, /proc.
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) return errnoError("readlink /proc/self/exe", errno);
  return std::string(buffer, static_cast<std::size_t>(n));
#endif
}

namespace {

// Either form of strerror_r: the XSI one yields 0 and fills the buffer, the
// GNU one yields the text.
[[maybe_unused]] const char* chosen(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* chosen(const char* result, const char*) { return result; }

}  // namespace

std::string errorDescription(int code) {
  char buffer[256] = "";
  const char* text = chosen(::strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr) return "";
  const std::string description = text;
  // A number without a description is "Unknown error: N" or "Unknown error N".
  if (description.rfind("Unknown error", 0) == 0) return "";
  return description;
}

}  // namespace vorn::platform
