# The target's architecture, not this machine's: Debian's name
# (VORN_DEBIAN_ARCH) and RPM's (VORN_RPM_ARCH), empty where unknown. Read by
# packaging/ for the packages and the name of the vornd at hand; include it
# wherever else a directory needs them.
# Debian's name comes from dpkg-architecture and the target's triplet: ours
# (VORN_TRIPLET, set by the toolchain files under cmake/), or else the
# compiler's own, as with a toolchain file of a distribution, a plain
# -DCMAKE_CXX_COMPILER or a native build. Without dpkg, or for a triplet it
# does not know, and for RPM's name, it comes from the processor:
# CMAKE_SYSTEM_PROCESSOR, or the triplet's first part where the toolchain
# leaves that empty.
set(processor ${CMAKE_SYSTEM_PROCESSOR})
set(triplet "${VORN_TRIPLET}")
if(NOT triplet)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE triplet
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(NOT processor AND triplet MATCHES "^([^-]+)-")
  set(processor ${CMAKE_MATCH_1})
endif()
set(VORN_DEBIAN_ARCH "")
set(VORN_RPM_ARCH "")
find_program(VORN_DPKG_ARCHITECTURE dpkg-architecture)
if(VORN_DPKG_ARCHITECTURE AND triplet)
  execute_process(
    COMMAND ${VORN_DPKG_ARCHITECTURE} -t ${triplet} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE VORN_DEBIAN_ARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(VORN_DEBIAN_ARCH "")
  endif()
endif()
# processor=Debian's name=RPM's name
set(architectures aarch64=arm64=aarch64 armv7l=armhf=armv7hl arm=armhf=armv7hl riscv64=riscv64=riscv64
    ppc64le=ppc64el=ppc64le powerpc64le=ppc64el=ppc64le s390x=s390x=s390x x86_64=amd64=x86_64)
foreach(entry IN LISTS architectures)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 name)
  if(name STREQUAL processor)
    list(GET entry 2 VORN_RPM_ARCH)
    if(NOT VORN_DEBIAN_ARCH)
      list(GET entry 1 VORN_DEBIAN_ARCH)
    endif()
  endif()
endforeach()
