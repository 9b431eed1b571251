#!/bin/bash
# A Release build with the tests, the benchmarks and (with clang) the fuzzers,
# as a user configures one, compiles without a single warning: VORN_WERROR
# makes each one an error. Every source is compiled with the build's own
# line; nothing is linked, since no link warning is an error.
# Usage: release_build_test.sh SOURCE_DIR C_COMPILER CXX_COMPILER JOBS
set -u
source=$1 cc=$2 cxx=$3 jobs=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
command -v python3 >/dev/null || { echo "FAIL python3 is missing: install the packages of scripts/packages.txt" >&2; exit 1; }
make_scratch

build=$scratch/release
if ! cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_WERROR=ON \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$build.log" 2>&1; then
    cat "$build.log" >&2
    expect_true "configure a Release with the tests" false
    finish
fi
expect_true "the tests are among the sources" grep -q '_test\.cc"' "$build/compile_commands.json"
expect_true "every source compiles without a warning ($cxx)" \
    python3 "$here/compile_commands.py" all "$build" "$jobs"

# And a warning would have failed it.
printf 'int main() { int unused; return 0; }\n' >"$scratch/warns.cc"
output=$(python3 "$here/compile_commands.py" as "$build" "$source/cmd/vorn/main.cc" "$scratch/warns.cc" \
    -c -o "$scratch/warns.o" 2>&1)
expect_true "with VORN_WERROR code that warns does not compile" test $? -ne 0
expect_true "and says why: $output" grep -q 'error: unused variable' <<<"$output"

finish
