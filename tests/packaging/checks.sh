# Small helpers shared by the packaging tests: each failed check prints what
# differed and makes the test fail at its end, so one run shows every fault.

failures=0

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
    if [[ $2 != "$3" ]]; then
        printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3" >&2
        failures=$((failures + 1))
    fi
}

# expect_true WHAT COMMAND...: the command must succeed.
expect_true() {
    local what=$1
    shift
    if ! "$@"; then
        printf 'FAIL %s: %s\n' "$what" "$*" >&2
        failures=$((failures + 1))
    fi
}

finish() {
    if ((failures > 0)); then
        printf '%d check(s) failed\n' "$failures" >&2
        exit 1
    fi
    echo "all checks passed"
}

# A temporary directory removed when the test ends, however it ends.
make_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-test.XXXXXX")
    trap 'rm -rf -- "$scratch"' EXIT
}
