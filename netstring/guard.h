// The guard: what ssh's input carries in front of the client's input (or
// alone) when the frame travels in the remote command text.
//
// A daemon that reads its frames on its input alone and never looks at its
// arguments would otherwise read an empty input and end with a silent 1, or
// run the client's input as frames. The guard reads to such a daemon as one
// frame whose mode is a text naming the remedy: it says `vornd: unknown mode
// "<that text>"`, runs nothing and ends with 1; the lone "," behind the frame
// forms no netstring, so the stream ends there and the client's input behind
// it is never read as frames. The daemon that took the frame from its
// arguments reads exactly these bytes and checks them (modes.h, guarded);
// in front of an empty input (modes.h, empty) it takes them after the
// command, so that they always find a reader, and never a byte more.
// Pure data.
#pragma once

#include <string_view>

namespace vorn {

// The guard's mode: what a daemon of frames on the input alone prints.
inline constexpr std::string_view kGuardText =
    "the frame came in the command's arguments, which this vornd does not read: vorn --install -- HOST replaces it";

// netstring(kGuardText), the empty netstring that ends its frame, and a
// lone comma; spelled out, so that both sides hold the same bytes, and
// checked against the text here.
inline constexpr std::string_view kGuard =
    "109:the frame came in the command's arguments, which this vornd does not read: vorn --install -- HOST "
    "replaces it,0:,,";
static_assert(kGuard.size() == 4 + kGuardText.size() + 5 && kGuardText.size() == 109 && kGuard.substr(0, 4) == "109:" &&
              kGuard.substr(4, kGuardText.size()) == kGuardText && kGuard.substr(4 + kGuardText.size()) == ",0:,,");

}  // namespace vorn
