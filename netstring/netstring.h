// The wire format between vorn and vornd: netstrings ("<length>:<payload>,")
// grouped into frames (a mode, its fields, and the empty netstring "0:,").
// Pure code: no system calls, no allocation on the reading side beyond the
// reused field list.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "netstring/modes.h"

namespace vorn {

// The netstring of s: its byte count in plain decimal, a colon, s, a comma.
std::string netstring(std::string_view s);

// The frame for one command in `mode`. For an exec start each word becomes a
// field; for an sh start the words are joined with single blanks into one
// field. An empty word becomes the empty netstring, which a reader takes as
// the frame's end: the client sends its frames with frameCommand instead.
// The mode's settings and words flags are not read: frameArgv writes neither.
std::string frameArgv(std::span<const std::string_view> args, FrameMode mode);

struct CommandSettings;

// Every frame the client sends. With no settings and no empty word it is
// frameArgv's, byte for byte. With settings the mode's name says so
// (FrameMode::settings) and the settings field (settings.h) stands in front of
// the fields of the words. An exec frame with an empty word has its words
// packed into one field (packed_words.h) and says so (FrameMode::packedWords).
// The mode's own flags are not read: the settings and the words set them.
std::string frameCommand(std::span<const std::string_view> args, FrameMode mode, const CommandSettings& settings);

struct NetstringRead {
  std::string_view field;  // the payload, a view into the input
  std::string_view rest;   // everything behind the comma
  bool ok = false;
};

// Decodes the netstring at the front of buf. The length field may carry a sign
// and leading zeros; it is read in full and compared with what follows the
// colon without any sum that could overflow.
NetstringRead readNetstring(std::string_view buf);

struct Frame {
  std::string_view mode;
  // Valid until the next call of nextFrame on the reader that yielded it.
  std::span<const std::string_view> fields;
};

// Walks a stream of frames in a buffer that the caller keeps alive and
// unchanged. Yields each frame as soon as its terminator is decoded and reads
// nothing behind it before the next call. The stream ends, silently, at the end
// of the input or at the first bytes that form no netstring; a frame that is
// still open then is dropped.
class FrameReader {
 public:
  explicit FrameReader(std::string_view input) : rest_(input) {}

  std::optional<Frame> nextFrame();

 private:
  std::string_view rest_;
  std::vector<std::string_view> fields_;
  bool ended_ = false;
};

}  // namespace vorn
