// macOS and FreeBSD: a process's parent and executable by the system's own
// means (proc_pidinfo and proc_pidpath; sysctl KERN_PROC). On Linux,
// common/process_tree.cc reads /proc, whichever backend is built.
#include "common/process_tree.h"

#include <climits>
#include <sys/stat.h>

#include "common/platform/system.h"

#if defined(VORN_SYSTEM_MACOS)
#include <libproc.h>
#include <sys/proc_info.h>
#elif defined(VORN_SYSTEM_FREEBSD)
#include <sys/sysctl.h>
#include <sys/types.h>
#include <sys/user.h>
#endif

namespace vorn {

std::optional<pid_t> parentProcess(pid_t pid) {
#if defined(VORN_SYSTEM_MACOS)
  struct proc_bsdshortinfo info {};
  const int size = ::proc_pidinfo(pid, PROC_PIDT_SHORTBSDINFO, 0, &info, sizeof info);
  if (size != static_cast<int>(sizeof info)) return std::nullopt;
  return static_cast<pid_t>(info.pbsi_ppid);
#else
  int name[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  struct kinfo_proc info {};
  std::size_t size = sizeof info;
  if (::sysctl(name, 4, &info, &size, nullptr, 0) != 0 || size != sizeof info) return std::nullopt;
  return info.ki_ppid;
#endif
}

std::optional<ExecutableId> executableOf(pid_t pid) {
  char path[PATH_MAX];
#if defined(VORN_SYSTEM_MACOS)
  if (::proc_pidpath(pid, path, sizeof path) <= 0) return std::nullopt;
#else
  int name[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, pid};
  std::size_t size = sizeof path;
  if (::sysctl(name, 4, path, &size, nullptr, 0) != 0) return std::nullopt;
#endif
  struct stat st {};
  if (::stat(path, &st) != 0) return std::nullopt;
  return ExecutableId{st.st_dev, st.st_ino};
}

}  // namespace vorn
