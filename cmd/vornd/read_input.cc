#include "cmd/vornd/read_input.h"

#include <algorithm>
#include <cstdint>

#include "cmd/vornd/frame_head.h"

namespace vorn {
namespace {

// A long field is read in pieces of this size at most.
constexpr std::uint64_t kLargestRead = std::uint64_t{1} << 16;

}  // namespace

Result<Input> readInput(int fd, std::string_view name) {
  Input input;
  FrameHeadScanner scanner;
  while (true) {
    switch (scanner.scan(input.bytes.view())) {
      case FrameHeadScanner::Verdict::needMore: break;
      case FrameHeadScanner::Verdict::wholeInput: {
        Result<std::size_t> rest = input.bytes.readToEnd(fd, name);
        if (!rest) return rest.error();
        return input;
      }
      case FrameHeadScanner::Verdict::streamFrame: input.streams = true; return input;
      case FrameHeadScanner::Verdict::ended: return input;
    }
    const auto most = static_cast<std::size_t>(std::min(scanner.need(), kLargestRead));
    Result<std::size_t> n = input.bytes.readSome(fd, most, name);
    if (!n) return n.error();
    if (*n == 0) return input;  // cut short: no frame
  }
}

}  // namespace vorn
