// vorn never runs itself as its ssh. A wrapper named ssh that starts vorn,
// first on the PATH that vorn searches, would otherwise make each vorn start
// another for ever; a vorn so started reads ssh's arguments as its own.
//
// The process tree tells, with nothing added to ssh's environment: every
// process a vorn starts is its ssh. A vorn that finds, above itself, a vorn
// of its own executable (the same file by device and inode) looks at the
// process that vorn started on the way down to it. When that process runs
// the very file this vorn would start as its ssh, it is an ssh, and this vorn
// is one of its children (a ProxyCommand, an askpass program): legitimate
// nesting, which runs. When it is this vorn itself, a shell or any other
// program (a wrapper script runs as its interpreter), this vorn was started
// in the place of an ssh: the loop, which ends at once.
//
// A command that a remote vornd starts is below the ssh server, never below
// the client's vorn, so nesting on a host is not seen at all. A compiled
// wrapper that forks vorn looks like an ssh; kMostVornsAbove bounds that
// chain. Where the tree cannot be read (no /proc), nothing is refused.
#pragma once

#include <optional>
#include <string>

namespace vorn {

// Vorns of this executable above one that still runs: a ProxyCommand's vorn
// inside a ProxyCommand's vorn is two.
inline constexpr int kMostVornsAbove = 3;

// The line to end with when this vorn runs as the ssh of a vorn, or would
// start itself as its ssh (a link named ssh first on PATH). Nothing
// otherwise.
std::optional<std::string> runningAsOwnSsh();

}  // namespace vorn
