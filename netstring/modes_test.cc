// The frame's mode: every name on the wire parses into its value and back,
// byte for byte, and no other bytes name a mode.
#include "netstring/modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vorn {
namespace {

using namespace std::string_literals;
using Start = FrameMode::Start;
using Input = FrameMode::Input;

TEST(FrameModeTest, EachNameParsesToItsValueAndIsWrittenBackTheSame) {
  struct Case {
    std::string name;
    FrameMode mode;
  };
  const std::vector<Case> cases = {
      {"exec", {Start::exec, Input::readToEnd, false}},
      {"sh", {Start::sh, Input::readToEnd, false}},
      {"exec-stdin", {Start::exec, Input::followsFrame, false}},
      {"sh-stdin", {Start::sh, Input::followsFrame, false}},
      {"exec-tty", {Start::exec, Input::terminal, false}},
      {"sh-tty", {Start::sh, Input::terminal, false}},
      {"exec+settings", {Start::exec, Input::readToEnd, true}},
      {"sh+settings", {Start::sh, Input::readToEnd, true}},
      {"exec-stdin+settings", {Start::exec, Input::followsFrame, true}},
      {"sh-stdin+settings", {Start::sh, Input::followsFrame, true}},
      {"exec-tty+settings", {Start::exec, Input::terminal, true}},
      {"sh-tty+settings", {Start::sh, Input::terminal, true}},
      {"exec-null", {Start::exec, Input::empty, false}},
      {"sh-null", {Start::sh, Input::empty, false}},
      {"exec-guarded", {Start::exec, Input::guarded, false}},
      {"sh-guarded+settings", {Start::sh, Input::guarded, true}},
      {"exec+words", {Start::exec, Input::readToEnd, false, true}},
      {"exec-stdin+words", {Start::exec, Input::followsFrame, false, true}},
      {"exec-tty+settings+words", {Start::exec, Input::terminal, true, true}},
      {"exec-null+settings+words", {Start::exec, Input::empty, true, true}},
      {"exec-guarded+words", {Start::exec, Input::guarded, false, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseFrameMode(c.name), c.mode) << c.name;
    EXPECT_EQ(frameModeName(c.mode), c.name) << c.name;
  }
  // Every value has a name of its own, which reads back to it.
  std::vector<std::string> seen;
  for (const Start start : {Start::exec, Start::sh}) {
    for (const Input input : {Input::readToEnd, Input::followsFrame, Input::terminal, Input::empty, Input::guarded}) {
      for (const bool settings : {false, true}) {
        for (const bool packed : {false, true}) {
          // sh has no words to pack.
          if (start == Start::sh && packed) continue;
          const FrameMode mode{start, input, settings, packed};
          const std::string name = frameModeName(mode);
          EXPECT_EQ(parseFrameMode(name), mode) << name;
          EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name;
          seen.push_back(name);
        }
      }
    }
  }
  EXPECT_EQ(seen.size(), 30u);
}

TEST(FrameModeTest, AnyOtherNameIsNoMode) {
  const std::vector<std::string> names = {
      "",
      "EXEC",
      "Exec",
      "exec ",
      " exec",
      "shell",
      "exec-",
      "-stdin",
      "stdin",
      "exec-STDIN",
      "exec-tty-stdin",
      "exec-stdin-tty",
      "exec-stdin-stdin",
      "sh-ttys",
      "+settings",
      "exec+settings+settings",
      "exec+settings-stdin",
      "exec-stdin+setting",
      "exec-stdin +settings",
      "exec+SETTINGS",
      "exec\0"s,
      "exec\0-stdin"s,
      "tty",
      "tty+settings",
      "sh+words",
      "sh-null+words",
      "sh-stdin+settings+words",
      "exec+words+settings",
      "exec+words+words",
      "exec-null-stdin",
      "exec-guarded-null",
      "exec-nul",
      "exec-guard",
      "exec-NULL",
      "null",
      "exec+word",
      "+words",
  };
  for (const std::string& name : names) EXPECT_EQ(parseFrameMode(name), std::nullopt) << name;
}

}  // namespace
}  // namespace vorn
