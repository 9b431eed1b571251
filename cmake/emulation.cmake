# Running the target's programs through qemu-user in a cross build.
#
# ctest starts each test program through CMAKE_CROSSCOMPILING_EMULATOR, but
# the tests themselves start vorn, vornd and their helpers by absolute path,
# and this machine cannot execute a foreign binary by itself (no binfmt
# handler is registered, and registering one is no test's business). So in
# a cross build with an emulator the tests are given, instead of each
# program, a small launcher compiled for this machine that execs
#   EMULATOR... -0 ARGV0 PROGRAM ARGS...
# with the argument 0 and environment it was given; it is static, so that it
# starts even with no descriptor to spare for loading libraries. Natively the
# path is the program's own.

# vorn_program_path(VAR TARGET): the path the tests start TARGET by.
function(vorn_program_path var target)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/emulated)
  set(launcher ${dir}/${target})
  if(NOT TARGET emulated_${target})
    find_program(VORN_HOST_CC NAMES cc gcc REQUIRED)
    set(emulator)
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND emulator "\"${word}\", ")
    endforeach()
    file(GENERATE OUTPUT ${dir}/${target}.h CONTENT
         "static const char* const kEmulator[] = {${emulator}0};\nstatic const char kProgram[] = \"$<TARGET_FILE:${target}>\";\n")
    add_custom_command(
      OUTPUT ${launcher}
      COMMAND ${VORN_HOST_CC} -std=c17 -O2 -Wall $<$<BOOL:${VORN_WERROR}>:-Werror> -static -include ${dir}/${target}.h
              -o ${launcher} ${PROJECT_SOURCE_DIR}/tests/support/emulator_launcher.c
      DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/emulator_launcher.c ${dir}/${target}.h
      COMMENT "Launcher of ${target} through the emulator"
      VERBATIM)
    add_custom_target(emulated_${target} ALL DEPENDS ${launcher} ${target})
  endif()
  set(${var} ${launcher} PARENT_SCOPE)
endfunction()
