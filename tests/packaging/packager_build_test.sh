#!/bin/bash
# A build the way a distribution makes one: Debian's CMAKE_BUILD_TYPE=None
# with the flags of dpkg-buildflags (hardening=+all; CPPFLAGS, with its
# -D_FORTIFY_SOURCE=2, in CFLAGS and CXXFLAGS as debhelper passes them), and
# behind them flags that would turn each of our hardening options off. The
# packager's fortification level stands; ours stand against the rest:
# - _FORTIFY_SOURCE as the compiler sees it on the programs' own compile
#   lines, and the fortified strcpy of a probe compiled with those lines (the
#   programs' code makes no call whose buffer size the compiler knows);
# - the stack protector called from the programs' libraries, control-flow
#   protection marked on each of their objects, the probe's large frame
#   probed page by page;
# - vorn and vornd static PIEs with RELRO, bound at start.
# Where the packager names no level, ours applies whenever the line
# optimises: a table of builds only configured shows each rule. And with
# VORN_WERROR off, as here, a warning stays a warning.
# Usage: packager_build_test.sh SOURCE_DIR C_COMPILER CXX_COMPILER JOBS
set -u
source=$1 cc=$2 cxx=$3 jobs=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
for tool in dpkg-buildflags python3 readelf nm objdump; do
    command -v "$tool" >/dev/null ||
        { echo "FAIL $tool is missing: install the packages of scripts/packages.txt" >&2; exit 1; }
done
make_scratch

# The flags dpkg-buildpackage gives a package built in the source tree.
flag() { (cd "$source" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
cppflags=$(flag CPPFLAGS)
cflags="$(flag CFLAGS) $cppflags" cxxflags="$(flag CXXFLAGS) $cppflags" ldflags=$(flag LDFLAGS)
expect_true "dpkg-buildflags defines _FORTIFY_SOURCE=2 (what the test builds on)" \
    grep -qw -- -D_FORTIFY_SOURCE=2 <<<"$cppflags"
undo="-fno-stack-protector -fno-stack-clash-protection -fcf-protection=none -fno-PIE"
undoLinking="-Wl,-z,norelro -Wl,-z,lazy"
# clang refuses -static-pie beside -no-pie (where g++ takes the later one), so
# with clang a packager's -no-pie stands and the static programs link at a
# fixed address.
"$cxx" --version | grep -q clang || undoLinking+=" -no-pie"

# configure DIR CFLAGS CXXFLAGS LDFLAGS CMAKE_ARGS...: a tree with the
# packager's flags in the environment, as debhelper sets them.
configure() {
    local dir=$1
    CFLAGS=$2 CXXFLAGS=$3 LDFLAGS=$4 cmake -S "$source" -B "$dir" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DVORN_TESTS=OFF "${@:5}" >"$dir.log" 2>&1 ||
        { cat "$dir.log" >&2; expect_true "configure ${dir##*/}" false; }
}
compile_as() { python3 "$here/compile_commands.py" as "$@"; }
# fortify_level BUILD SOURCE: _FORTIFY_SOURCE where the build compiles SOURCE, or "none".
fortify_level() {
    local macros
    macros=$(compile_as "$1" "$source/$2" - -dM -E) || { echo "no compile of $2"; return; }
    macros=$(sed -n 's/^#define _FORTIFY_SOURCE //p' <<<"$macros")
    echo "${macros:-none}"
}

deb=$scratch/debian
configure "$deb" "$cflags $undo" "$cxxflags $undo" "$ldflags $undoLinking" -DCMAKE_BUILD_TYPE=None
# The other rules, configured only, at once:
# NAME|EXPECTED LEVEL|CFLAGS and CXXFLAGS|BUILD TYPE|ITS OWN FLAGS (empty: CMake's).
# Ours is 3 with Debian 12's glibc and compilers.
rules=(
    "release|3||Release|"
    "none-optimised|3|-O2|None|"
    "none-unoptimised|none||None|"
    "debug|none||Debug|"
    "build-type-flags|1||Release|-O2 -Wp,-D_FORTIFY_SOURCE=1"
    "undefined|none|-U_FORTIFY_SOURCE|RelWithDebInfo|"
)
for rule in "${rules[@]}"; do
    IFS='|' read -r name _ flags type typeFlags <<<"$rule"
    own=()
    [[ -z $typeFlags ]] || own=("-DCMAKE_C_FLAGS_${type^^}=$typeFlags" "-DCMAKE_CXX_FLAGS_${type^^}=$typeFlags")
    configure "$scratch/$name" "$flags" "$flags" "" -DCMAKE_BUILD_TYPE="$type" "${own[@]}" &
done
configure "$scratch/protect-all" "" "-O2 -fstack-protector-all" "" -DCMAKE_BUILD_TYPE=None &
wait
for rule in "${rules[@]}"; do
    IFS='|' read -r name expected flags type typeFlags <<<"$rule"
    # Configured in the background, where a failure counts for nothing.
    [[ -f $scratch/$name/compile_commands.json ]] || { expect_true "configure $name" false; continue; }
    expect_eq "_FORTIFY_SOURCE in vorn's code, $name ($type, flags '$flags', its own '$typeFlags')" \
        "$expected" "$(fortify_level "$scratch/$name" cmd/vorn/main.cc)"
done
# A stronger stack protector of the packager's stays: it guards even a
# function without arrays, which ours leaves alone.
printf 'int plain(int x) { return x + 1; }\n' >"$scratch/plain.cc"
# plain_imports BUILD: what plain.cc needs, compiled as vorn's main.cc.
plain_imports() {
    compile_as "$1" "$source/cmd/vorn/main.cc" "$scratch/plain.cc" -c -o "$scratch/plain.o" &&
        nm -u "$scratch/plain.o" || echo "no compile in ${1##*/}"
}
expect_true "the packager's -fstack-protector-all stays" grep -qw __stack_chk_fail <<<"$(plain_imports "$scratch/protect-all")"
expect_eq "ours guards only functions with arrays" "" "$(plain_imports "$scratch/release")"

for program in vorn vornd; do
    expect_eq "_FORTIFY_SOURCE in $program's code: the packager's level" 2 \
        "$(fortify_level "$deb" "cmd/$program/main.cc")"
done

probe=$scratch/probe.o
compile_as "$deb" "$source/cmd/vornd/main.cc" "$here/hardening_probe.cc" -c -o "$probe" ||
    expect_true "the probe compiles as vornd's main.cc" false
symbols=$(nm -u "$probe")
expect_true "the probe's strcpy is fortified: $(tr '\n' ' ' <<<"$symbols")" grep -qw __strcpy_chk <<<"$symbols"
expect_true "the probe calls the stack protector" grep -qw __stack_chk_fail <<<"$symbols"
expect_true "the probe's large frame is probed page by page" \
    grep -qzE 'sub +rsp,0x1000\s+[0-9a-f]+:\s+(or|mov) +QWORD PTR \[rsp\],0x0' \
    <<<"$(objdump -d --no-show-raw-insn -M intel "$probe")"

# Warnings are no errors in a build of someone else's.
printf 'int main() { int unused; return 0; }\n' >"$scratch/warns.cc"
output=$(compile_as "$deb" "$source/cmd/vorn/main.cc" "$scratch/warns.cc" -c -o "$scratch/warns.o" 2>&1)
expect_eq "code that warns compiles without VORN_WERROR: $output" 0 "$?"
expect_true "and the warning is shown" grep -q 'warning: unused variable' <<<"$output"

if ! cmake --build "$deb" -j "$jobs" --target vorn vornd >"$deb.build.log" 2>&1; then
    cat "$deb.build.log" >&2
    expect_true "the programs build with the packager's flags" false
    finish
fi
for archive in cmd/vorn/libvorn_lib.a cmd/vornd/libvornd_lib.a common/libcommon.a netstring/libnetstring.a; do
    name=${archive##*/}
    objects=$(readelf -n "$deb/$archive" | grep -c '^File:')
    marked=$(readelf -n "$deb/$archive" | grep -c 'x86 feature: IBT, SHSTK')
    expect_true "$name has objects" test "$objects" -gt 0
    expect_eq "every object of $name has IBT and SHSTK" "$objects" "$marked"
    expect_true "$name calls the stack protector" grep -qw __stack_chk_fail <<<"$(nm -u "$deb/$archive")"
done

for program in cmd/vorn/vorn cmd/vornd/vornd; do
    name=${program##*/}
    headers=$(readelf -hldW "$deb/$program")
    expect_true "$name is a position-independent executable" grep -q 'Type: *DYN' <<<"$headers"
    expect_eq "$name has no program interpreter (static)" "" "$(grep -i interpreter <<<"$headers")"
    expect_true "$name has a read-only relocation segment" grep -q GNU_RELRO <<<"$headers"
    expect_true "$name binds at start" grep -q 'FLAGS.*BIND_NOW' <<<"$headers"
done

finish
