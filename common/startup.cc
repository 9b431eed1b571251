#include "common/startup.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "common/signals.h"

namespace vorn {
namespace {

StartupSignals gStartup;
unsigned gClosedAtStart = 0;  // bit fd for each of 0-2 that was closed

bool ignoredNow(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void openMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    gClosedAtStart |= 1u << fd;
    // The lowest free descriptor is the closed one, since lower ones are open.
    // Not close-on-exec: it is a standard stream that children inherit.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

void startUp(Sigpipe sigpipe) {
  openMissingStandardStreams();

  ::sigprocmask(SIG_BLOCK, nullptr, &gStartup.mask);
  // Every signal is reset in a child, except that an ignored SIGHUP or SIGINT
  // stays ignored, as nohup and background jobs of a shell rely on.
  gStartup.keptIgnored = 0;
  for (const int s : {SIGHUP, SIGINT}) {
    if (ignoredNow(s)) gStartup.keptIgnored |= std::uint64_t{1} << (s - 1);
  }

  setDisposition(SIGCHLD, SIG_DFL);
  setDisposition(SIGTERM, SIG_DFL);
  setDisposition(SIGPIPE, sigpipe == Sigpipe::ignored ? SIG_IGN : SIG_DFL);
}

const StartupSignals& startupSignals() { return gStartup; }

bool closedAtStart(int fd) { return fd >= 0 && fd <= 2 && (gClosedAtStart >> fd & 1u) != 0; }

}  // namespace vorn
