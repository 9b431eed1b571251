// Signal dispositions through the kernel's own calls: the C library refuses
// the two signals it reserves for itself, and its wrappers must not run in a
// vfork child.
#pragma once

#include <cstdint>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorn::kernel {

// The kernel's signal set: 64 signals on every architecture we build for.
inline constexpr long kSigsetBytes = 8;
inline constexpr int kLastSignal = 64;

// The kernel's struct sigaction, of which only the handler is read or set:
// it is the first member on every architecture but MIPS, which we do not
// build for. Eight words cover every layout; zeroed, the rest is no flags
// and an empty mask.
struct Sigaction {
  unsigned long words[8];
};
inline constexpr Sigaction kDefaultAction{};    // SIG_DFL is 0
inline constexpr Sigaction kIgnoreAction{{1}};  // SIG_IGN is 1 on Linux

inline long setAction(int signal, const Sigaction& action) {
  return ::syscall(SYS_rt_sigaction, signal, &action, nullptr, kSigsetBytes);
}
inline long getAction(int signal, Sigaction& action) {
  return ::syscall(SYS_rt_sigaction, signal, nullptr, &action, kSigsetBytes);
}
inline long setMask(const sigset_t* set, sigset_t* old) {
  return ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, set, old, kSigsetBytes);
}

inline constexpr std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

}  // namespace vorn::kernel
