// Linux: getrandom, memfd_create, /proc/self/exe and strerrordesc_np.
#include "common/platform/host.h"

#include <cerrno>
#include <climits>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

namespace vorn::platform {

Result<std::size_t> fillRandom(unsigned char* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(bytes + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoError("getrandom", errno);
    got += static_cast<std::size_t>(n);
  }
  return size;
}

Result<UniqueFd> openAnonymousFile() {
  UniqueFd fd(::memfd_create("vorn-install", MFD_CLOEXEC));
  if (!fd) return errnoError("memfd_create", errno);
  return fd;
}

Result<std::string> executablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) return errnoError("readlink /proc/self/exe", errno);
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string errorDescription(int code) {
  // The bare description, or null for an unknown number, without the locale
  // or the thread-unsafety of strerror.
  const char* description = strerrordesc_np(code);
  return description != nullptr ? description : "";
}

}  // namespace vorn::platform
