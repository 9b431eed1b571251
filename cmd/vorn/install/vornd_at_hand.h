// The vornds `vorn --install` can hand a host: one static vornd per
// architecture, named vornd-<Debian architecture> in one directory beside
// the client (<prefix>/lib/vorn/ for a client in <prefix>/bin/), or in the
// directory --vornd-dir names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vorn {

// What the host says of itself: the kernel's machine (uname -m) and, from
// the ELF header of its own /bin/sh, the word size (1: 32-bit, 2: 64-bit)
// and byte order (1: little-endian, 2: big-endian) of its programs; 0 where
// it could not tell.
struct HostMachine {
  std::string kernelMachine;
  int elfClass = 0;
  int elfData = 0;
  std::string kernelName = {};  // uname -s: "Linux", "Darwin", "FreeBSD"; empty when not told
};

// Why vornd cannot run on the host, by the system's name ("macOS (Darwin)");
// empty for Linux, or where the host did not say.
std::string systemWithoutVornd(const HostMachine& host);

// The Debian architecture whose programs the host runs: "amd64", "arm64",
// "armhf", "i386", ... A 64-bit kernel with a 32-bit userland gets the
// 32-bit name (an aarch64 kernel under armhf programs: "armhf"; an x86_64
// one under i386 programs: "i386"), so that what is installed matches the
// host's own programs. A machine it does not know keeps the kernel's name
// ("sparc64"); one that is not a plain word is "unknown".
std::string debianArchitecture(const HostMachine& host);

// The directory of the vornds at hand: `named` when given, else lib/vorn
// beside the directory of the client's own executable (../lib/vorn; in a
// build tree, where the client is cmd/vorn/vorn, ../../lib/vorn).
Result<std::string> vorndDirectory(std::optional<std::string_view> named);

// One vornd at hand, read whole: it is uploaded as it was checked.
struct VorndAtHand {
  std::string path;
  std::string bytes;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// The vornd for `architecture` in `directory`: nothing when there is no
// such file (the caller says where it looked), an Error when one is there
// but cannot be read or is empty.
Result<std::optional<VorndAtHand>> findVorndAtHand(const std::string& directory, std::string_view architecture);

}  // namespace vorn
