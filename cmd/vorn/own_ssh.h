// vorn never runs itself as its ssh. A wrapper named ssh that starts vorn,
// first on the PATH that vorn searches, would otherwise make each vorn start
// another for ever. The vorn that starts ssh names itself in the ssh's
// environment; a vorn that finds itself below the vorn so named is that
// loop, and ends at once.
//
// Comparing the ssh found on PATH with /proc/self/exe would catch only a
// link to vorn, not a wrapper script or program, so the mark decides. It
// names a pid, not just "inside a vorn", so that it stops nothing once it
// has leaked beyond the call: to a ControlPersist master that outlives it,
// to a host that ssh's SendEnv sends it to. What it does stop is a vorn that
// ssh's own children start while the call runs (a ProxyCommand, a
// LocalCommand, an askpass program); those can clear it with env -u. A mark
// that names an ancestor whose chain cannot be read is taken as a loop: a
// refused call costs less than one that grows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn {

// The variable: the pid of the vorn that started the ssh whose environment
// holds it.
inline constexpr char kSshOfVariable[] = "VORN_SSH_OF";

// The line to end with when this vorn runs as the ssh of a vorn: the
// variable names this process or one of its ancestors. Nothing otherwise,
// and nothing read beyond the environment when the variable is not set.
std::optional<std::string> runningAsOwnSsh();

// The environment the ssh gets: the caller's, duplicates, empty entries and
// any earlier mark dropped, and the mark of this vorn last.
class SshEnvironment {
 public:
  SshEnvironment();
  SshEnvironment(const SshEnvironment&) = delete;
  SshEnvironment& operator=(const SshEnvironment&) = delete;

  char* const* entries() const { return entries_.data(); }

 private:
  std::string mark_;
  std::vector<char*> entries_;
};

}  // namespace vorn
