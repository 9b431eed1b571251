#include "cmd/vorn/call/feed.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/child_watch.h"
#include "common/platform/pipes.h"

namespace vorn {
namespace {

// The most that one splice asks for; the pipe takes what fits.
constexpr std::size_t kSpliceBytes = std::size_t{1} << 20;
// What one read takes from an input that cannot be spliced (a terminal).
constexpr std::size_t kCopyBytes = std::size_t{1} << 16;

// F_GETFL and F_SETFL never block, so they are never interrupted.
bool setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// splice(2) moves pages from these into the pipe without copying them
// through the client; a terminal or a device is read and written instead,
// and so is everything where the system has no splice.
bool mayBeSpliced(int fd) {
  if (!platform::kZeroCopyPipes) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Whether a step of the feed lets it go on. A feed stops for good once the
// child has ended or the pipe's reader is gone, or with a failure noted.
enum class Next { goOn, stop };

// One feed: the pipe's write end, and the watch for the child's end.
class Feeder {
 public:
  Feeder(StartedChild child, UniqueFd writeEnd) : watch_(std::move(child)), writeEnd_(std::move(writeEnd)) {}

  Result<Next> writeAll(std::string_view bytes);
  Result<Next> copy(int fd);
  Result<FeedOutcome> finish();

 private:
  enum class Event { ready, stop };
  // Waits until fd has one of `events`, while the child runs and the pipe's
  // reader is there.
  Result<Event> waitFor(int fd, short events);
  Result<Next> splice(int fd, bool& spliceable);
  Result<Next> readAndWrite(int fd);
  Next fail(Error error) {
    outcome_.feedFailure = std::move(error);
    return Next::stop;
  }

  ChildWatch watch_;
  UniqueFd writeEnd_;
  FeedOutcome outcome_;
};

Result<Feeder::Event> Feeder::waitFor(int fd, short events) {
  while (true) {
    // Asked for no events, the write end still tells POLLERR once nobody
    // holds the read end, so a reader gone is seen while the input is idle.
    const int gone = fd == writeEnd_.get() ? -1 : writeEnd_.get();
    pollfd fds[2] = {{fd, events, 0}, {gone, 0, 0}};
    Result<bool> ended = watch_.poll(fds);
    if (!ended) {
      // Nothing more can be watched: give up the feed and only wait.
      fail(ended.error());
      return Event::stop;
    }
    // Whatever still holds the read end once the child has ended is not the
    // child: stop here, as if the pipe had broken.
    if (*ended || fds[1].revents != 0) return Event::stop;
    if (fds[0].revents != 0) return Event::ready;
  }
}

Result<Next> Feeder::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    Result<Event> event = waitFor(writeEnd_.get(), POLLOUT);
    if (!event) return event.error();
    if (*event == Event::stop) return Next::stop;
    const ssize_t n = ::write(writeEnd_.get(), bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EPIPE) {
      return Next::stop;  // the reader is gone: the feed is complete
    } else if (errno != EAGAIN && errno != EINTR) {
      return fail(errnoError("write |1", errno));
    }
  }
  return Next::goOn;
}

// Splices fd into the pipe to fd's end. Clears `spliceable` and goes on
// where fd turns out not to splice after all.
Result<Next> Feeder::splice(int fd, bool& spliceable) {
  bool pipeFull = false;
  while (true) {
    Result<Event> event = pipeFull ? waitFor(writeEnd_.get(), POLLOUT) : waitFor(fd, POLLIN);
    if (!event) return event.error();
    if (*event == Event::stop) return Next::stop;
    if (pipeFull) {
      pipeFull = false;
      continue;
    }
    // Non-blocking on the pipe side only; fd is read only once it is ready.
    const ssize_t n = platform::moveIntoPipe(fd, writeEnd_.get(), kSpliceBytes);
    if (n > 0) continue;
    if (n == 0) return Next::goOn;
    if (errno == EINTR) continue;
    // fd was ready, so the pipe is full; or fd was drained by another reader
    // meanwhile, and the wait for it comes next.
    if (errno == EAGAIN) {
      pipeFull = true;
    } else if (errno == EPIPE) {
      return Next::stop;
    } else if (errno == EINVAL || errno == ENOSYS || errno == EPERM) {
      // Not for this input after all, or refused (an old kernel, a seccomp
      // filter): nothing was moved by this call, so reading goes on from here.
      spliceable = false;
      return Next::goOn;
    } else {
      return fail(errnoError("read stdin", errno));
    }
  }
}

// Each read is passed on at once, so a line typed at a terminal reaches the
// command when it is typed.
Result<Next> Feeder::readAndWrite(int fd) {
  const std::unique_ptr<char[]> buffer(new char[kCopyBytes]);
  while (true) {
    Result<Event> event = waitFor(fd, POLLIN);
    if (!event) return event.error();
    if (*event == Event::stop) return Next::stop;
    const ssize_t n = ::read(fd, buffer.get(), kCopyBytes);
    if (n == 0) return Next::goOn;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(errnoError("read stdin", errno));
    }
    Result<Next> written = writeAll({buffer.get(), static_cast<std::size_t>(n)});
    if (!written || *written == Next::stop) return written;
  }
}

Result<Next> Feeder::copy(int fd) {
  bool spliceable = mayBeSpliced(fd);
  if (spliceable) {
    Result<Next> spliced = splice(fd, spliceable);
    if (!spliced || spliceable) return spliced;
  }
  return readAndWrite(fd);
}

Result<FeedOutcome> Feeder::finish() {
  // The end of the feed is the end of file for the child.
  writeEnd_.reset();
  Result<int> status = watch_.wait();
  if (!status) return status.error();
  outcome_.waitStatus = *status;
  return std::move(outcome_);
}

}  // namespace

Result<FeedPipe> openFeedPipe() {
  Result<platform::PipeEnds> ends = platform::openPipe();
  if (!ends) return ends.error();
  FeedPipe pipe{std::move(ends->readEnd), std::move(ends->writeEnd)};
  // The write end is an open file description of its own, so the read end
  // that the child gets stays blocking.
  if (!setNonBlocking(pipe.writeEnd.get())) return errnoError("fcntl", errno);
  return pipe;
}

Result<FeedOutcome> feedUntilEnd(StartedChild child, UniqueFd writeEnd, std::string_view bytes, int copyFd) {
  Feeder feeder(std::move(child), std::move(writeEnd));
  Result<Next> next = feeder.writeAll(bytes);
  if (next && *next == Next::goOn && copyFd >= 0) next = feeder.copy(copyFd);
  if (!next) return next.error();
  return feeder.finish();
}

}  // namespace vorn
