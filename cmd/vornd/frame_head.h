// The front of the daemon's input, judged before anything behind it is read:
// a frame whose mode streams the client's input behind it must be read to its
// last byte and not one byte further, since the rest belongs to the command.
// Pure code: it is handed the bytes and says how many more to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn {

class FrameHeadScanner {
 public:
  enum class Verdict {
    needMore,     // the input must still hold at least need() bytes
    wholeInput,   // the first mode is not a streaming one: read the input to its end
    streamFrame,  // a streaming frame's terminator ends at frameEnd()
    ended,        // the bytes form no frame: the stream has ended here
  };

  // `front` is all of the input read so far: each call gets the bytes of the
  // call before and those read since. Decodes only what is new. Bytes read
  // in reads no longer than need() never pass the streaming frame's end;
  // bytes that were only looked at may.
  Verdict scan(std::string_view front);

  // After streamFrame: the length of the input's front that the frame ends.
  std::size_t frameEnd() const { return start_; }

  // After needMore: a lower bound of the bytes the first frame still needs,
  // at least 1. Never more than a well-formed frame would still hold: the rest
  // of the netstring being read, and a shortest netstring (3 bytes) where one
  // must follow it.
  std::uint64_t need() const { return need_; }

  // Whether the first mode has been read and streams the input behind it.
  bool streaming() const { return haveMode_; }

 private:
  Verdict judgePartial(std::string_view part);

  std::size_t start_ = 0;  // where the netstring being read begins
  bool haveMode_ = false;  // a streaming mode has been read
  std::uint64_t need_ = 0;
};

}  // namespace vorn
