# The one version of the programs, the packages and the man pages, and the
# date the man pages carry. The version is, first that applies:
#   -DVORN_VERSION=X.Y.Z;
#   the newest tag vX.Y.Z that `git describe` finds: X.Y.Z on the tagged
#   commit, X.Y.Z+N.gHASH N commits after it (later than X.Y.Z for dpkg and
#   rpm alike);
#   the version below, for a tree without git or without a tag.
# The date is the day (UTC) of SOURCE_DATE_EPOCH, else of the last commit,
# else the one below: two builds of one commit give the same pages.
# The build writes both to VERSION in the build directory, for the scripts.
set(vornDefaultVersion 0.1.0)
set(vornDefaultDate 2026-12-20)

set(VORN_VERSION "" CACHE STRING "The version of vorn and vornd (empty: from git describe)")
# Only the tree's own git counts, not one that a copy of it happens to lie in.
find_package(Git QUIET)
set(vornGit OFF)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --show-toplevel
    OUTPUT_VARIABLE topLevel
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(topLevel AND EXISTS "${topLevel}")
    file(REAL_PATH "${topLevel}" topLevel)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" sourceDir)
    if(topLevel STREQUAL sourceDir)
      set(vornGit ON)
    endif()
  endif()
endif()
set(vornVersion ${VORN_VERSION})
if(NOT vornVersion AND vornGit)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} describe --tags --match "v[0-9]*" --abbrev=7
    OUTPUT_VARIABLE described
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE describeStatus)
  if(describeStatus EQUAL 0 AND described MATCHES "^v([0-9]+\\.[0-9]+\\.[0-9]+)(-([0-9]+)-(g[0-9a-f]+))?$")
    set(vornVersion ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2)
      string(APPEND vornVersion "+${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
    endif()
  endif()
endif()
if(NOT vornVersion)
  set(vornVersion ${vornDefaultVersion})
endif()
if(NOT vornVersion MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+(\\+[0-9a-z.]+)?$")
  message(FATAL_ERROR "VORN_VERSION ${vornVersion} is not X.Y.Z or X.Y.Z+SUFFIX")
endif()
# From here on the computed version stands for the cache entry.
set(VORN_VERSION ${vornVersion})

set(vornDate ${vornDefaultDate})
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch AND vornGit)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(epoch MATCHES "^[0-9]+$")
  # string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH.
  set(savedEpoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP vornDate "%Y-%m-%d" UTC)
  if(savedEpoch)
    set(ENV{SOURCE_DATE_EPOCH} ${savedEpoch})
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
endif()
set(VORN_DATE ${vornDate})
file(WRITE ${PROJECT_BINARY_DIR}/VERSION "${VORN_VERSION}\n${VORN_DATE}\n")
