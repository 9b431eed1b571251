// Small helpers for tests that drive a program through descriptors of their
// own: pipes and sockets written by hand, terminals, and the state of a
// process that reads them.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace vorn::testing {

// Writes all of bytes, or fails the test.
inline void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "write: " << std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The state letter of /proc/PID/stat ('S' for a process asleep, say); '?'
// when there is none.
inline char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// A pseudo-terminal in its default (canonical) mode, both ends close-on-exec.
struct Terminal {
  UniqueFd master, slave;
};

inline Terminal openTerminal() {
  int master = -1, slave = -1;
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Terminal terminal{UniqueFd(master), UniqueFd(slave)};
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  return terminal;
}

}  // namespace vorn::testing
