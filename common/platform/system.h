// The one header that names an operating system. The build chooses the
// process backend (cmake/process_backend.cmake): the Linux one, or the POSIX
// one. Within the POSIX backend, this header says which of the system's own
// means it has; every other file asks these names, never the system's.
#pragma once

#if defined(__APPLE__)
#define VORN_SYSTEM_MACOS 1
#elif defined(__FreeBSD__)
#define VORN_SYSTEM_FREEBSD 1
#endif

// kqueue watches a child's end (EVFILT_PROC) and SIGCHLD (EVFILT_SIGNAL)
// through one pollable descriptor; elsewhere a SIGCHLD handler writes into a
// pipe (as on Linux, when its POSIX build is tested).
#if defined(VORN_SYSTEM_MACOS) || defined(VORN_SYSTEM_FREEBSD)
#define VORN_HAVE_KQUEUE 1
#endif

// A spawn action that enters a directory by its descriptor: macOS 10.15,
// FreeBSD 13.1, glibc 2.29.
#if defined(VORN_SYSTEM_MACOS) || defined(VORN_SYSTEM_FREEBSD) || \
    (defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29)))
#define VORN_HAVE_SPAWN_FCHDIR 1
#endif

// glibc keeps signals 32 and 33 for itself: its sigaction and sigaddset
// refuse them, and its posix_spawn ignores them in the child unless its
// default set names them.
#if defined(__GLIBC__)
#define VORN_LIBC_RESERVES_SIGNALS 1
#endif
