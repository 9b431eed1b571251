# Toolchain for aarch64-linux-gnu (Debian's g++-aarch64-linux-gnu).
set(VORN_TRIPLET aarch64-linux-gnu)
set(VORN_CPU aarch64)
set(VORN_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
