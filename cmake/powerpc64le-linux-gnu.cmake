# Toolchain for powerpc64le-linux-gnu (Debian's g++-powerpc64le-linux-gnu).
set(VORN_TRIPLET powerpc64le-linux-gnu)
set(VORN_CPU ppc64le)
set(VORN_QEMU ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
