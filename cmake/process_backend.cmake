# The one place where the build chooses how the programs start and watch
# processes: the Linux backend (pidfd, a vfork clone, splice and tee,
# signalfd, getrandom, memfd) on Linux, the POSIX one (posix_spawn, kqueue or
# a SIGCHLD pipe, read and write, getentropy, an unlinked file) everywhere
# else, and on Linux too with VORN_POSIX_ONLY, so that its tests run here.
# Sets VORN_BACKEND (linux or posix) and VORN_BACKEND_SOURCES (relative to
# common/). Within the POSIX backend, common/platform/system.h tells the
# systems apart.
option(VORN_POSIX_ONLY "Build the POSIX process backend, also on Linux" OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT VORN_POSIX_ONLY)
  set(VORN_BACKEND linux)
else()
  set(VORN_BACKEND posix)
endif()
set(VORN_BACKEND_SOURCES)
foreach(part child_events dispositions host launch pipes)
  list(APPEND VORN_BACKEND_SOURCES platform/${VORN_BACKEND}/${part}.cc)
endforeach()
# A process's parent and executable: /proc on Linux (common/process_tree.cc,
# whichever backend), the system's own calls on macOS and FreeBSD.
if(CMAKE_SYSTEM_NAME MATCHES "^(Darwin|FreeBSD)$")
  list(APPEND VORN_BACKEND_SOURCES platform/posix/process_tree_bsd.cc)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND VORN_BACKEND_SOURCES process_tree.cc)
endif()
message(STATUS "vorn: the ${VORN_BACKEND} process backend")
