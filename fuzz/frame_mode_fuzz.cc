// The mode reader against the list of the names vornd runs, written out
// plainly: any bytes parse exactly when they are one of those names, and a
// parsed mode is written back to the same bytes, so no mode has two names.
// The frame head scanner, which judges the first mode by the same reader,
// must agree on whether it streams.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/vornd/frame_head.h"
#include "fuzz/fuzz_check.h"
#include "netstring/modes.h"

namespace {

using vorn::FrameMode;
using vorn::fuzz::check;

struct Named {
  std::string_view name;
  FrameMode mode;
};

constexpr std::array<Named, 12> kModes = {{
    {"exec", {FrameMode::Start::exec, FrameMode::Input::readToEnd, false}},
    {"sh", {FrameMode::Start::sh, FrameMode::Input::readToEnd, false}},
    {"exec-stdin", {FrameMode::Start::exec, FrameMode::Input::followsFrame, false}},
    {"sh-stdin", {FrameMode::Start::sh, FrameMode::Input::followsFrame, false}},
    {"exec-tty", {FrameMode::Start::exec, FrameMode::Input::terminal, false}},
    {"sh-tty", {FrameMode::Start::sh, FrameMode::Input::terminal, false}},
    {"exec+settings", {FrameMode::Start::exec, FrameMode::Input::readToEnd, true}},
    {"sh+settings", {FrameMode::Start::sh, FrameMode::Input::readToEnd, true}},
    {"exec-stdin+settings", {FrameMode::Start::exec, FrameMode::Input::followsFrame, true}},
    {"sh-stdin+settings", {FrameMode::Start::sh, FrameMode::Input::followsFrame, true}},
    {"exec-tty+settings", {FrameMode::Start::exec, FrameMode::Input::terminal, true}},
    {"sh-tty+settings", {FrameMode::Start::sh, FrameMode::Input::terminal, true}},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::optional<FrameMode> mode = vorn::parseFrameMode(in);
  const auto* listed = std::find_if(kModes.begin(), kModes.end(), [&](const Named& m) { return m.name == in; });
  check(mode.has_value() == (listed != kModes.end()), "exactly the listed names parse");
  if (mode) {
    check(*mode == listed->mode, "a name parses to its own mode");
    check(vorn::frameModeName(*mode) == in, "a mode is written back to its one name");
  }

  // As the first mode of an input, it streams exactly when it says so.
  if (in.empty()) return 0;
  const std::string front = std::to_string(in.size()) + ":" + std::string(in) + ",";
  vorn::FrameHeadScanner scanner;
  const vorn::FrameHeadScanner::Verdict verdict = scanner.scan(front);
  const bool streams = mode && mode->input == FrameMode::Input::followsFrame;
  check(streams ? verdict == vorn::FrameHeadScanner::Verdict::needMore && scanner.streaming()
                : verdict == vorn::FrameHeadScanner::Verdict::wholeInput,
        "the head scanner streams exactly the modes that say so");
  return 0;
}
