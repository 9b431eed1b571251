# GoogleTest for the test suite. Debian's libgtest-dev holds this machine's
# libraries only, so a cross build compiles GoogleTest from the sources that
# the googletest package installs, with the same toolchain.
set(VORN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VORN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its code is not held to this project's warnings. (It makes the GTest::
# names the test targets link with.)
set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS -w)
