# The hardening a distribution builds its security tools with, on by default
# for every build of the tree: the stack protector, fortified libc calls,
# stack-clash probes, control-flow protection on x86-64, read-only
# relocations bound at start, and position-independent programs. Each flag is
# tried with this compiler first, so a toolchain that lacks one (a cross
# compiler, an older clang) still builds; VORN_HARDENING=OFF turns all off.
#
# A packager's flags (CMAKE_<LANG>_FLAGS, those of the build type, and
# CMAKE_EXE_LINKER_FLAGS) come first on every compile and link line and the
# options added here behind them, so a -fno-stack-protector,
# -fcf-protection=none, -fno-PIE or -Wl,-z,lazy of theirs cannot undo ours
# (nor a -no-pie with g++; clang refuses -static-pie beside it, and the static
# programs then link at a fixed address). Two choices stay theirs: a
# _FORTIFY_SOURCE their flags define or undefine (their level), and
# -fstack-protector-all, which is stronger than ours.
# Sets VORN_STATIC_LINK_OPTIONS: how vorn and vornd link when VORN_STATIC is on.
include(CheckCXXSourceCompiles)

option(VORN_HARDENING "Build with the stack protector, _FORTIFY_SOURCE, stack-clash probes, RELRO and PIE" ON)
set(VORN_STATIC_LINK_OPTIONS -static)
if(NOT VORN_HARDENING)
  return()
endif()

# vorn_try_flags(VAR CODE FLAGS... [LINK FLAGS...]): VAR is true when CODE
# compiles with FLAGS and links with the LINK ones without a single warning
# (clang warns of a link flag given to a compile).
function(vorn_try_flags var code)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINK")
  set(CMAKE_REQUIRED_FLAGS "-Werror ${arg_UNPARSED_ARGUMENTS}")
  string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${CMAKE_REQUIRED_FLAGS}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${arg_LINK})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("${code}" ${var})
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()
set(vornMain "int main() { return 0; }")

# vorn_unless_given(PATTERN OPTION...): the OPTIONs for every language and
# build type whose packager's flags do not match PATTERN.
function(vorn_unless_given pattern)
  set(configs ${CMAKE_CONFIGURATION_TYPES} ${CMAKE_BUILD_TYPE})
  foreach(lang C CXX)
    if("${CMAKE_${lang}_FLAGS}" MATCHES "${pattern}")
      continue()
    endif()
    set(given)
    foreach(config IN LISTS configs)
      string(TOUPPER "${config}" upper)
      if("${CMAKE_${lang}_FLAGS_${upper}}" MATCHES "${pattern}")
        list(APPEND given ${config})
      endif()
    endforeach()
    set(condition "$<COMPILE_LANGUAGE:${lang}>")
    if(given)
      string(REPLACE ";" "," given "${given}")
      set(condition "$<AND:${condition},$<NOT:$<CONFIG:${given}>>>")
    endif()
    add_compile_options("$<${condition}:${ARGN}>")
  endforeach()
endfunction()

vorn_try_flags(VORN_HAS_STACK_PROTECTOR "${vornMain}" -fstack-protector-strong)
if(VORN_HAS_STACK_PROTECTOR)
  vorn_unless_given("-fstack-protector-all" -fstack-protector-strong)
endif()
vorn_try_flags(VORN_HAS_STACK_CLASH_PROTECTION "${vornMain}" -fstack-clash-protection)
if(VORN_HAS_STACK_CLASH_PROTECTION)
  add_compile_options(-fstack-clash-protection)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  vorn_try_flags(VORN_HAS_CF_PROTECTION "${vornMain}" -fcf-protection)
  if(VORN_HAS_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
endif()

# _FORTIFY_SOURCE works only with optimisation (glibc warns without it), so
# ours is defined by a header given to every compile, where the optimisation
# of the line as a whole can be seen (__OPTIMIZE__): a Release, or a None
# build with the packager's -O2, is fortified; a Debug build is not. The -U
# before it drops a level the compiler defines by itself. Beside
# AddressSanitizer it would only hide the calls that the sanitizer checks
# better. Level 3 needs glibc 2.34 and GCC 12 or clang 9; glibc warns, and so
# fails the check, where it treats 3 as 2.
if(NOT VORN_SANITIZE)
  set(fortifyCode "#include <cstring>\nint main(int argc, char** argv) { char b[8]; std::strcpy(b, argv[argc - 1]); return b[0]; }")
  vorn_try_flags(VORN_HAS_FORTIFY_3 "${fortifyCode}" -O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
  set(level 3)
  if(NOT VORN_HAS_FORTIFY_3)
    set(level 2)
  endif()
  set(fortifyHeader ${PROJECT_BINARY_DIR}/generated/fortify_source.h)
  file(CONFIGURE OUTPUT ${fortifyHeader} CONTENT
       "/* Included first in every compile (cmake/hardening.cmake): fortified only if optimised. */\n#if defined(__OPTIMIZE__) && !defined(_FORTIFY_SOURCE)\n#define _FORTIFY_SOURCE ${level}\n#endif\n")
  vorn_unless_given(_FORTIFY_SOURCE -U_FORTIFY_SOURCE -include${fortifyHeader})
endif()

# ELF's read-only relocations; Apple's linker knows no -z and refuses it.
vorn_try_flags(VORN_HAS_RELRO "${vornMain}" LINK -Wl,-z,relro,-z,now)
if(VORN_HAS_RELRO)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
# Every object position-independent, and every program a PIE. A program that
# links statically says so in its VORN_STATIC_LINK property and gets no -pie:
# its -static-pie (or -static) decides alone. (Elsewhere a -static later on
# the line wins over the -pie before it.)
vorn_try_flags(VORN_HAS_PIE "${vornMain}" -fPIE LINK -pie)
if(VORN_HAS_PIE)
  add_compile_options(-fPIE)
  add_link_options(
    "$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:VORN_STATIC_LINK>>>>:-pie>")
endif()

# A static program is position-independent only as a static PIE, which
# needs the C library's rcrt1.o: glibc ships it for amd64 and arm64 here;
# the toolchains that lack it link the static programs at a fixed address.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=rcrt1.o
  OUTPUT_VARIABLE rcrt1
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
if(VORN_HAS_PIE AND IS_ABSOLUTE "${rcrt1}" AND NOT VORN_SANITIZE)
  vorn_try_flags(VORN_HAS_STATIC_PIE "${vornMain}" -fPIE LINK -static-pie)
  if(VORN_HAS_STATIC_PIE)
    set(VORN_STATIC_LINK_OPTIONS -static-pie)
  endif()
endif()
