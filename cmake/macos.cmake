# Cross-compiles vorn for macOS with Zig's clang and its macOS SDK headers
# and stubs: a build check (scripts/cross macos-amd64 macos-arm64), not a
# release. VORN_ZIG_WRAPPERS names a directory of the wrappers cc, c++, ar
# and ranlib that scripts/cross writes (zig cc -target ARCH-macos, ...);
# VORN_MACOS_ARCH is x86_64 or aarch64.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${VORN_MACOS_ARCH})
set(CMAKE_C_COMPILER ${VORN_ZIG_WRAPPERS}/cc)
set(CMAKE_CXX_COMPILER ${VORN_ZIG_WRAPPERS}/c++)
set(CMAKE_AR ${VORN_ZIG_WRAPPERS}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VORN_ZIG_WRAPPERS}/ranlib CACHE FILEPATH "")
# No SDK of Apple's: Zig brings the headers and the libraries' stubs.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORN_ZIG_WRAPPERS VORN_MACOS_ARCH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
