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
#include "tests/support/exact_copy.h"

namespace {

using vorn::FrameMode;
using vorn::fuzz::check;

// Pairs one accepted spelling with the value it must parse to. The names are views of string
// literals, so they outlive each run.
struct Named {
  std::string_view name;
  FrameMode mode;
};

// Five inputs for each start, with and without "+settings", make ten "sh" names; "exec" also comes
// with and without "+words", which makes twenty. The third value of a mode goes with "+settings",
// the fourth with "+words". When both stand, "+settings" comes first, so "exec+words+settings"
// must not parse, nor must "sh+words". Keep the array's size equal to the number of entries: a
// spare one would have an empty name and match empty input.
constexpr std::array<Named, 30> kModes = {{
    {"exec", {FrameMode::Start::exec, FrameMode::Input::readToEnd, false, false}},
    {"exec+words", {FrameMode::Start::exec, FrameMode::Input::readToEnd, false, true}},
    {"exec+settings", {FrameMode::Start::exec, FrameMode::Input::readToEnd, true, false}},
    {"exec+settings+words", {FrameMode::Start::exec, FrameMode::Input::readToEnd, true, true}},
    {"exec-stdin", {FrameMode::Start::exec, FrameMode::Input::followsFrame, false, false}},
    {"exec-stdin+words", {FrameMode::Start::exec, FrameMode::Input::followsFrame, false, true}},
    {"exec-stdin+settings", {FrameMode::Start::exec, FrameMode::Input::followsFrame, true, false}},
    {"exec-stdin+settings+words", {FrameMode::Start::exec, FrameMode::Input::followsFrame, true, true}},
    {"exec-tty", {FrameMode::Start::exec, FrameMode::Input::terminal, false, false}},
    {"exec-tty+words", {FrameMode::Start::exec, FrameMode::Input::terminal, false, true}},
    {"exec-tty+settings", {FrameMode::Start::exec, FrameMode::Input::terminal, true, false}},
    {"exec-tty+settings+words", {FrameMode::Start::exec, FrameMode::Input::terminal, true, true}},
    {"exec-null", {FrameMode::Start::exec, FrameMode::Input::empty, false, false}},
    {"exec-null+words", {FrameMode::Start::exec, FrameMode::Input::empty, false, true}},
    {"exec-null+settings", {FrameMode::Start::exec, FrameMode::Input::empty, true, false}},
    {"exec-null+settings+words", {FrameMode::Start::exec, FrameMode::Input::empty, true, true}},
    {"exec-guarded", {FrameMode::Start::exec, FrameMode::Input::guarded, false, false}},
    {"exec-guarded+words", {FrameMode::Start::exec, FrameMode::Input::guarded, false, true}},
    {"exec-guarded+settings", {FrameMode::Start::exec, FrameMode::Input::guarded, true, false}},
    {"exec-guarded+settings+words", {FrameMode::Start::exec, FrameMode::Input::guarded, true, true}},
    {"sh", {FrameMode::Start::sh, FrameMode::Input::readToEnd, false, false}},
    {"sh+settings", {FrameMode::Start::sh, FrameMode::Input::readToEnd, true, false}},
    {"sh-stdin", {FrameMode::Start::sh, FrameMode::Input::followsFrame, false, false}},
    {"sh-stdin+settings", {FrameMode::Start::sh, FrameMode::Input::followsFrame, true, false}},
    {"sh-tty", {FrameMode::Start::sh, FrameMode::Input::terminal, false, false}},
    {"sh-tty+settings", {FrameMode::Start::sh, FrameMode::Input::terminal, true, false}},
    {"sh-null", {FrameMode::Start::sh, FrameMode::Input::empty, false, false}},
    {"sh-null+settings", {FrameMode::Start::sh, FrameMode::Input::empty, true, false}},
    {"sh-guarded", {FrameMode::Start::sh, FrameMode::Input::guarded, false, false}},
    {"sh-guarded+settings", {FrameMode::Start::sh, FrameMode::Input::guarded, true, false}},
}};

}  // namespace

// Holds the parser to the table in both directions, then wraps the same bytes as a netstring and
// gives them to the scanner. Empty input takes part in the first half only.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::optional<FrameMode> mode = vorn::parseFrameMode(in);
  // The comparison covers the length too, so "sh" with a zero byte behind it is not "sh" and must
  // be turned down.
  const auto* listed = std::find_if(kModes.begin(), kModes.end(), [&](const Named& m) { return m.name == in; });
  check(mode.has_value() == (listed != kModes.end()), "exactly the listed names parse");
  if (mode) {
    // Reading the entry is valid only behind the check above, which ties a parsed mode to a found
    // name.
    check(*mode == listed->mode, "a name parses to its own mode");
    check(vorn::frameModeName(*mode) == in, "a mode is written back to its one name");
  }

  // As the first mode of an input, it streams exactly when it says so.
  if (in.empty()) return 0;
  // The input "sh" becomes "2:sh,", a complete netstring and nothing more. The copy ends where its
  // allocation does, so a sanitizer can notice a read past the comma.
  const vorn::testing::ExactCopy front(std::to_string(in.size()) + ":" + std::string(in) + ",");
  vorn::FrameHeadScanner scanner;
  const vorn::FrameHeadScanner::Verdict verdict = scanner.scan(front.view());
  // A name that does not parse counts as not streaming, so the scanner must answer wholeInput for
  // it as well.
  const bool streams = mode && mode->input == FrameMode::Input::followsFrame;
  // After "10:exec-stdin," the frame still lacks its closing empty netstring, so a streaming mode
  // leaves the scanner at needMore, never at streamFrame. That verdict alone could also mean an
  // unfinished mode, hence the look at streaming().
  check(streams ? verdict == vorn::FrameHeadScanner::Verdict::needMore && scanner.streaming()
                : verdict == vorn::FrameHeadScanner::Verdict::wholeInput,
        "the head scanner streams exactly the modes that say so");
  return 0;
}
