# Toolchain for riscv64-linux-gnu (Debian's g++-riscv64-linux-gnu).
set(VORN_TRIPLET riscv64-linux-gnu)
set(VORN_CPU riscv64)
set(VORN_QEMU riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
