# Toolchain for s390x-linux-gnu (Debian's g++-s390x-linux-gnu).
set(VORN_TRIPLET s390x-linux-gnu)
set(VORN_CPU s390x)
set(VORN_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
