# Cross-compiling with one of Debian's cross toolchains (g++-TRIPLET). The
# file of each target sets VORN_TRIPLET, VORN_CPU and VORN_QEMU, then
# includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VORN_CPU})
set(CMAKE_C_COMPILER ${VORN_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VORN_TRIPLET}-g++)

# Libraries and headers come from the target's tree only; the programs that
# run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${VORN_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# With qemu-user, ctest and test discovery run the target's programs on
# this machine; -L finds the target's dynamic loader and libraries.
find_program(VORN_QEMU_PROGRAM qemu-${VORN_QEMU}-static)
if(VORN_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_QEMU_PROGRAM} -L /usr/${VORN_TRIPLET})
endif()
