// Which file systems are made up by the kernel, by each system's own names;
// and opening a name to look at it, with O_PATH where the system has it.
#include "common/platform/file_system.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "common/platform/system.h"

#if !defined(VORN_SYSTEM_MACOS) && !defined(VORN_SYSTEM_FREEBSD)
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

namespace vorn::platform {

#if defined(O_PATH)
const int kLookAtDirectory = O_PATH | O_DIRECTORY;
#else
const int kLookAtDirectory = O_SEARCH | O_DIRECTORY;
#endif

UniqueFd openToLook(int directory, const char* name) {
#if defined(O_PATH)
  return UniqueFd(::openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
#else
  // No way to hold a socket or a link itself: its directory stands for it.
  static_cast<void>(name);
  return UniqueFd(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
#endif
}

bool isPseudoFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
#if defined(VORN_SYSTEM_MACOS) || defined(VORN_SYSTEM_FREEBSD)
  for (const char* name : {"devfs", "procfs", "linprocfs", "linsysfs", "fdescfs", "mqueuefs"}) {
    if (std::strcmp(fs.f_fstypename, name) == 0) return true;
  }
  return false;
#else
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case DEBUGFS_MAGIC: case TRACEFS_MAGIC: case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC: case CGROUP2_SUPER_MAGIC: case BPF_FS_MAGIC: case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC: case NSFS_MAGIC: case BINFMTFS_MAGIC: case 0x62656570 /* configfs */:
    case 0x65735543 /* fusectl */:
      return true;
    default:
      return false;
  }
#endif
}

bool isNullDevice(const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) return false;
#if defined(VORN_SYSTEM_MACOS) || defined(VORN_SYSTEM_FREEBSD)
  struct stat null {};
  return ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == status.st_rdev;
#else
  return major(status.st_rdev) == 1 && minor(status.st_rdev) == 3;
#endif
}

}  // namespace vorn::platform
