# Toolchain for arm-linux-gnueabihf (Debian's g++-arm-linux-gnueabihf).
set(VORN_TRIPLET arm-linux-gnueabihf)
set(VORN_CPU armv7l)
set(VORN_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
