#include "cmd/vorn/install/vornd_at_hand.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd/vorn/install/install_sha256.h"
#include "common/platform/host.h"
#include "common/quote.h"
#include "common/unique_fd.h"

namespace vorn {
namespace {

bool plainMachineName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string debianArchitecture(const HostMachine& host) {
  const std::string& m = host.kernelMachine;
  if (!plainMachineName(m)) return "unknown";
  // The userland's word size decides where the kernel runs both.
  const bool bits32 = host.elfClass == 1;
  const bool bigEndian = host.elfData == 2;
  if (m == "x86_64" || m == "amd64") return bits32 ? "i386" : "amd64";
  if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return "i386";
  if (m == "aarch64" || m == "arm64") return bits32 ? "armhf" : (bigEndian ? "arm64be" : "arm64");
  if (m == "aarch64_be") return bits32 ? "armhf" : "arm64be";
  // Debian's armhf is ARMv7 and up; older processors run armel.
  if (m.starts_with("armv7") || m.starts_with("armv8")) return "armhf";
  if (m.starts_with("arm")) return "armel";
  if (m == "riscv64") return bits32 ? "riscv32" : "riscv64";
  if (m == "ppc64le" || m == "ppc64") {
    if (bits32) return "powerpc";
    // The kernel's name gives its own byte order; the programs' may differ.
    const bool little = host.elfData == 0 ? m == "ppc64le" : !bigEndian;
    return little ? "ppc64el" : "ppc64";
  }
  if (m == "ppc" || m == "ppcle") return "powerpc";
  if (m == "s390x") return bits32 ? "s390" : "s390x";
  if (m == "loongarch64") return "loong64";
  return m;
}

std::string systemWithoutVornd(const HostMachine& host) {
  const std::string& name = host.kernelName;
  if (name.empty() || name == "Linux") return "";
  if (name == "Darwin") return "macOS (Darwin)";
  return plainMachineName(name) ? name : "a system named " + quote(name);
}

Result<std::string> vorndDirectory(std::optional<std::string_view> named) {
  if (named) return std::string(*named);
  Result<std::string> program = platform::executablePath();
  if (!program) return program.error();
  const std::string binDir = parentOf(*program);
  const std::string installed = parentOf(binDir) + "/lib/vorn";
  const std::string buildTree = parentOf(parentOf(binDir)) + "/lib/vorn";
  if (!isDirectory(installed) && isDirectory(buildTree)) return buildTree;
  return installed;
}

Result<std::optional<VorndAtHand>> findVorndAtHand(const std::string& directory, std::string_view architecture) {
  VorndAtHand found{directory + "/vornd-" + std::string(architecture), {}, {}};
  UniqueFd fd(::open(found.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<VorndAtHand>();
    return errnoError("open " + found.path, errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errnoError("stat " + found.path, errno);
  if (!S_ISREG(st.st_mode)) return textError(found.path + " is not a regular file");
  char chunk[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoError("read " + found.path, errno);
    if (n == 0) break;
    found.bytes.append(chunk, static_cast<std::size_t>(n));
  }
  if (found.bytes.empty()) return textError(found.path + " is empty");
  Sha256 hash;
  hash.add(found.bytes);
  found.sha256 = hash.hexDigest();
  return std::optional<VorndAtHand>(std::move(found));
}

}  // namespace vorn
