#include "cmd/vornd/read_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>

#include "cmd/vornd/frame_head.h"
#include "cmd/vornd/input_peek.h"

namespace vorn {
namespace {

// What one read or peek takes at most; a long field comes in pieces.
constexpr std::size_t kLargestRead = std::size_t{1} << 16;

// A system that refuses tee(2) or MSG_PEEK (a seccomp filter, an old
// kernel) still has plain reads.
bool peekRefused(const Error& error) { return error.code == ENOSYS || error.code == EPERM || error.code == EINVAL; }

// A socket of messages hands out each message once: a read shorter than the
// message drops its rest, so no exact read of a frame is possible.
std::optional<Error> refusedSocket(int fd, const struct stat& st) {
  if (!S_ISSOCK(st.st_mode)) return std::nullopt;
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type == SOCK_STREAM) return std::nullopt;
  const char* kind = type == SOCK_SEQPACKET ? "SOCK_SEQPACKET" : type == SOCK_DGRAM ? "SOCK_DGRAM" : "message";
  return textError(std::string("the input is a ") + kind +
                   " socket, whose reads drop the rest of each message; vornd reads a byte stream only");
}

}  // namespace

Result<Input> readInput(int fd, std::string_view name) {
  Input input;
  // One look at the descriptor serves both the check of its kind and the
  // sizing of a regular file's whole read.
  struct stat st {};
  const bool haveStat = ::fstat(fd, &st) == 0;
  if (haveStat) {
    if (std::optional<Error> refused = refusedSocket(fd, st)) return *refused;
  }
  FrameHeadScanner scanner;
  // Set up once the first mode turns out to stream: until then the reads are
  // exact, and a frame that does not stream pays nothing for it.
  std::optional<InputPeek> peek;
  bool peekTried = false;
  std::size_t peeked = 0;  // bytes behind the kept ones that the last peek showed
  while (true) {
    const std::string_view kept = input.bytes.view();
    const FrameHeadScanner::Verdict verdict = scanner.scan({kept.data(), kept.size() + peeked});
    if (peeked > 0) {
      // Of the bytes shown, the frame's are taken and the rest stay for the
      // command; before the frame's end all of them are the frame's.
      const std::size_t count =
          verdict == FrameHeadScanner::Verdict::streamFrame ? scanner.frameEnd() - kept.size() : peeked;
      Result<std::size_t> taken = peek->take(input.bytes.room(0), count, peeked);
      if (!taken) return taken.error();
      input.bytes.keep(count);
      peeked = 0;
    }
    switch (verdict) {
      case FrameHeadScanner::Verdict::needMore: break;
      case FrameHeadScanner::Verdict::wholeInput: {
        Result<std::size_t> rest = input.bytes.readToEnd(fd, name, haveStat ? &st : nullptr);
        if (!rest) return rest.error();
        return input;
      }
      case FrameHeadScanner::Verdict::streamFrame: input.streams = true; return input;
      case FrameHeadScanner::Verdict::ended: return input;
    }

    if (scanner.streaming() && !peekTried) {
      peekTried = true;
      if (haveStat) peek = InputPeek::forInput(fd, st);
    }
    if (peek) {
      char* into = input.bytes.room(kLargestRead);
      if (into == nullptr) return textError("cannot allocate memory");
      Result<std::size_t> shown = peek->peek(into, kLargestRead);
      if (!shown && peekRefused(shown.error())) {
        peek.reset();
        continue;
      }
      if (!shown) return shown.error();
      if (*shown == 0) return input;  // cut short: no frame
      peeked = *shown;
      continue;
    }
    // Where nothing can be looked at first, each read asks for no more than
    // the frame must still hold.
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(scanner.need(), kLargestRead));
    Result<std::size_t> n = input.bytes.readSome(fd, most, name);
    if (!n) return n.error();
    if (*n == 0) return input;  // cut short: no frame
  }
}

}  // namespace vorn
