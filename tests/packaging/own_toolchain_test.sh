#!/bin/bash
# A cross build the way a distribution or a user with a toolchain of their
# own makes one: no toolchain file of ours, only CMake's own variables. It
# must configure (the triplet from the compiler), leave the benchmarks and
# fuzzers out by itself, name the Debian architecture (the packages' and
# the vornd at hand's, lib/vorn/vornd-ARCH), and build the
# programs for the target, also where dpkg is not to be had: there the build
# runs in a mount namespace of its own in which dpkg's programs are /dev/null
# (nothing to execute), which changes nothing outside it.
# Usage: own_toolchain_test.sh SOURCE_DIR JOBS
set -u
source=$1 jobs=$2
. "$(dirname "$0")/checks.sh"
make_scratch

cross=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++
    -DCMAKE_C_COMPILER=aarch64-linux-gnu-gcc -DVORN_TESTS=OFF -DVORN_WERROR=ON)
configure() {  # DIR [COMMAND...]: configure in DIR, through COMMAND if given.
    local dir=$1
    shift
    "$@" cmake -S "$source" -B "$dir" "${cross[@]}" >"$dir.log" 2>&1 ||
        { cat "$dir.log" >&2; expect_true "configure $dir" false; finish; }
}
cache() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
cpackValue() { sed -n "s/^set($2 \"\\(.*\\)\")\$/\\1/p" "$1/CPackConfig.cmake"; }
# without_dpkg COMMAND...: COMMAND where dpkg's programs cannot be run.
without_dpkg() {
    unshare --mount --map-root-user sh -c \
        'for p in dpkg dpkg-architecture dpkg-query; do
             [ -e /usr/bin/$p ] && mount --bind /dev/null /usr/bin/$p || exit 1
         done
         exec "$@"' sh "$@"
}

with=$scratch/with-dpkg
configure "$with"
expect_eq "VORN_TRIPLET is not set" "" "$(cache "$with" VORN_TRIPLET)"
expect_eq "no benchmarks by default in a cross build" OFF "$(cache "$with" VORN_BENCH)"
expect_eq "no fuzzers by default in a cross build" OFF "$(cache "$with" VORN_FUZZ)"
expect_eq "the Debian architecture from the compiler's triplet" arm64 \
    "$(cpackValue "$with" CPACK_DEBIAN_PACKAGE_ARCHITECTURE)"
expect_eq "the RPM architecture from the compiler's triplet" aarch64 \
    "$(cpackValue "$with" CPACK_RPM_PACKAGE_ARCHITECTURE)"

without=$scratch/without-dpkg
without_dpkg dpkg-architecture -qDEB_HOST_ARCH >/dev/null 2>&1
expect_eq "dpkg-architecture cannot run in the namespace (126: not executable)" 126 "$?"
configure "$without" without_dpkg
expect_eq "without dpkg: dpkg-architecture not found" VORN_DPKG_ARCHITECTURE-NOTFOUND "$(cache "$without" VORN_DPKG_ARCHITECTURE)"
expect_eq "without dpkg, the Debian architecture from the triplet's processor" arm64 \
    "$(cpackValue "$without" CPACK_DEBIAN_PACKAGE_ARCHITECTURE)"
if ! without_dpkg cmake --build "$without" -j "$jobs" --target vorn vornd vornds_at_hand >"$without.build.log" 2>&1; then
    cat "$without.build.log" >&2
    expect_true "the programs build without dpkg" false
fi
for program in vorn/vorn vornd/vornd; do
    expect_eq "${program#*/} is built for AArch64" AArch64 \
        "$(readelf -h "$without/cmd/$program" 2>&1 | sed -n 's/^ *Machine: *//p')"
    expect_eq "${program#*/} is static" "" "$(readelf -lW "$without/cmd/$program" | grep -i interpreter)"
done
expect_eq "the vornd at hand is named after the Debian architecture" "vornd-arm64" "$(ls "$without/lib/vorn")"
atHand=$without/lib/vorn/vornd-arm64
expect_eq "the vornd at hand is built for AArch64" AArch64 "$(readelf -h "$atHand" 2>&1 | sed -n 's/^ *Machine: *//p')"
expect_eq "the vornd at hand is stripped" "" "$(readelf -SW "$atHand" | grep -E ' \.(symtab|debug_info) ')"

finish
