#!/bin/sh
# The table check against made-up data directories: another Unicode version
# skips with its reason, data of the table's version that differs fails.
# Usage: check_printable_table_test.sh UNICODE_DATA TABLE
data=$1 table=$2
check=$(dirname "$0")/check_printable_table.sh
[ -r "$data" ] || { echo "skipped: $data missing"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-test.XXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT
failed=0
fail() { echo "FAIL $*"; failed=1; }

# version_dir DIR VERSION: a copy of the data with a ReadMe.txt of VERSION.
version_dir() {
    mkdir -p "$1"
    cp "$data" "$1/UnicodeData.txt"
    printf '# Unicode Character Database\nfor the Unicode Character Database, for Version %s of the Unicode Standard.\n' "$2" >"$1/ReadMe.txt"
}

version_dir "$scratch/newer" 16.0.0
out=$("$check" "$scratch/newer/UnicodeData.txt" "$table"); status=$?
[ "$status" = 77 ] || fail "Unicode 16.0.0 data: status $status, wanted 77 (skip)"
case $out in *"is Unicode 16.0.0; the table follows Unicode 15.0.0"*) ;; *) fail "Unicode 16.0.0 data: message $out" ;; esac

version_dir "$scratch/same" 15.0.0
"$check" "$scratch/same/UnicodeData.txt" "$table" >/dev/null; status=$?
[ "$status" = 0 ] || fail "unchanged 15.0.0 data: status $status, wanted 0"
# U+0378 is unassigned in 15.0.0; give it a letter's category.
printf '0378;MADE UP LETTER;Lo;0;L;;;;;N;;;;;\n' >>"$scratch/same/UnicodeData.txt"
"$check" "$scratch/same/UnicodeData.txt" "$table" >/dev/null; status=$?
[ "$status" = 1 ] || fail "changed 15.0.0 data: status $status, wanted 1 (the table differs)"

"$check" "$scratch/none/UnicodeData.txt" "$table" >/dev/null; status=$?
[ "$status" = 77 ] || fail "missing data: status $status, wanted 77"
[ "$failed" = 0 ] && echo "all checks passed"
exit "$failed"
