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
if(NOT VORN_VERSION AND vornGit)
  # A commit, a checkout or a new tag changes what git describe says: the
  # build configures again when HEAD moves (its reflog), when the branch it
  # names moves, or when a tag or packed ref is written.
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --absolute-git-dir --git-common-dir
            --symbolic-full-name HEAD
    OUTPUT_VARIABLE gitPlaces
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  string(REPLACE "\n" ";" gitPlaces "${gitPlaces}")
  list(LENGTH gitPlaces placeCount)
  if(placeCount GREATER_EQUAL 2)
    list(GET gitPlaces 0 gitDir)
    list(GET gitPlaces 1 commonDir)
    get_filename_component(commonDir "${commonDir}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    set(watched "${gitDir}/HEAD" "${gitDir}/logs/HEAD" "${commonDir}/packed-refs" "${commonDir}/refs/tags")
    if(placeCount GREATER_EQUAL 3)
      list(GET gitPlaces 2 branch)
      if(branch MATCHES "^refs/")
        list(APPEND watched "${commonDir}/${branch}")
      endif()
    endif()
    foreach(place IN LISTS watched)
      if(EXISTS "${place}")
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${place}")
      endif()
    endforeach()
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
