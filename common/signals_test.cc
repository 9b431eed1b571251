/*
 * Checks the signal record against the kernel from two sides. Fixed status texts go through the
 * parser alone, covering masks it must accept and malformed ones it must refuse. Then real
 * dispositions are changed in this process, and three views of them have to agree: the parsed
 * /proc/self/status, one query per signal, and the record that setDisposition keeps up to date.
 */
#include "common/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/kernel_signals.h"
#include "common/startup.h"

namespace vorn {
namespace {

TEST(DispositionsFromStatus, ReadsTheIgnoredAndCaughtMasks) {
  // Lines the parser has to step over before it meets a mask.
  const std::string front = "Name:\tvornd\nSigQ:\t0/63457\nSigPnd:\t0000000000000000\nSigBlk:\t0000000000000000\n";
  struct Case {
    std::string name;
    std::string status;
    std::optional<SignalDispositions> expected;
  };
  // Bit s-1 stands for signal s, so 0x1000 (bit 12) is signal 13, and 0x180010002 (bits 1, 16, 32
  // and 33) is signals 2, 17, 33 and 34. The mask of 17 digits fails on its length, before a digit
  // is read.
  const std::vector<Case> cases = {
      {"both masks", front + "SigIgn:\t0000000000001000\nSigCgt:\t0000000180010002\nCapInh:\t0\n",
       SignalDispositions{0x1000, 0x180010002}},
      {"all 64 signals", front + "SigIgn:\tffffffffffffffff\nSigCgt:\t0000000000000000\n",
       SignalDispositions{~std::uint64_t{0}, 0}},
      {"a longer name is another line",
       front + "SigIgnX:\t00000000000000ff\nSigIgn:\t0000000000000001\nSigCgt:\t0000000000000002\n",
       SignalDispositions{1, 2}},
      {"no SigCgt", front + "SigIgn:\t0000000000001000\n", std::nullopt},
      {"no SigIgn", front + "SigCgt:\t0000000000001000\n", std::nullopt},
      {"not hexadecimal", front + "SigIgn:\t00000000000010zz\nSigCgt:\t0000000000000000\n", std::nullopt},
      {"upper case is not the kernel's", front + "SigIgn:\t000000000000100A\nSigCgt:\t0\n", std::nullopt},
      {"more than 64 bits", front + "SigIgn:\t10000000000000000\nSigCgt:\t0\n", std::nullopt},
      {"empty mask", front + "SigIgn:\t\nSigCgt:\t0\n", std::nullopt},
      {"cut short in the last line", front + "SigIgn:\t0000000000001000\nSigCgt:\t00000000", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<SignalDispositions> read = dispositionsFromStatus(c.status);
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.name;
    // Both are empty here, so there are no masks to compare.
    if (!read) continue;
    EXPECT_EQ(read->ignored, c.expected->ignored) << c.name;
    EXPECT_EQ(read->caught, c.expected->caught) << c.name;
  }
}

// Only its address matters: the test raises no signal.
void onSignal(int) {}

// What the kernel answers for each signal, one call at a time.
SignalDispositions askedOneByOne() {
  SignalDispositions asked;
  for (int s = 1; s <= kernel::kLastSignal; ++s) {
    kernel::Sigaction action{};
    // A signal the kernel gives no answer for stays out of both masks.
    if (kernel::getAction(s, action) != 0) continue;
    if (action.words[0] == kernel::kIgnoreAction.words[0]) {
      asked.ignored |= kernel::bit(s);
    } else if (action.words[0] != kernel::kDefaultAction.words[0]) {
      asked.caught |= kernel::bit(s);
    }
  }
  return asked;
}

TEST(CurrentDispositions, AgreeWithTheKernelForEverySignal) {
  startUp();
  // Makes the first read happen now, so that the changes below go through the recording in
  // setDisposition; otherwise the later call would just read them fresh from the kernel.
  static_cast<void>(currentDispositions());
  ASSERT_TRUE(setDisposition(SIGUSR1, onSignal));
  ASSERT_TRUE(setDisposition(SIGUSR2, SIG_IGN));
  // A real-time signal has its bit in the upper half of the 64-bit mask.
  ASSERT_TRUE(setDisposition(SIGRTMIN + 3, onSignal));

  std::ifstream file("/proc/self/status");
  const std::string status{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::optional<SignalDispositions> fromStatus = dispositionsFromStatus(status);
  const SignalDispositions asked = askedOneByOne();
  // A copy, since the reference leads to the live record, which the resets below change.
  const SignalDispositions recorded = currentDispositions();
  // Reset before the checks, so that a failed ASSERT cannot leave these set for later tests.
  setDisposition(SIGUSR1, SIG_DFL);
  setDisposition(SIGUSR2, SIG_DFL);
  setDisposition(SIGRTMIN + 3, SIG_DFL);

  // Shows that the changes took effect; three views could also agree without them.
  EXPECT_NE(asked.caught & kernel::bit(SIGUSR1), 0u);
  EXPECT_NE(asked.ignored & kernel::bit(SIGUSR2), 0u);
  ASSERT_TRUE(fromStatus.has_value());
  EXPECT_EQ(fromStatus->ignored, asked.ignored) << std::hex << fromStatus->ignored;
  EXPECT_EQ(fromStatus->caught, asked.caught) << std::hex << fromStatus->caught;
  EXPECT_EQ(recorded.ignored, asked.ignored) << std::hex << recorded.ignored;
  EXPECT_EQ(recorded.caught, asked.caught) << std::hex << recorded.caught;
}

}  // namespace
}  // namespace vorn
