// Looking at a name without reading it, and at the file system it is on.
#pragma once

#include <sys/stat.h>

#include "common/unique_fd.h"

namespace vorn::platform {

// The flags that open a directory only to walk from it or look at it, with
// no permission to read it: O_PATH on Linux, O_SEARCH where there is none.
extern const int kLookAtDirectory;

// A descriptor for `name` in `directory`, not followed if it is a link,
// that fstat and fstatfs can be asked about; without O_PATH (macOS), the
// directory's own, which lies on the same file system as its entry. Sets
// errno where it fails.
UniqueFd openToLook(int directory, const char* name);

// Whether fd lies on a file system whose files the kernel makes up for each
// reader, or that another user's process decides (/proc, /sys, devfs, ...);
// yes where that cannot be told.
bool isPseudoFileSystem(int fd);

// Whether `status` is the null device's: Linux's character device 1:3,
// elsewhere the device that /dev/null is.
bool isNullDevice(const struct stat& status);

}  // namespace vorn::platform
