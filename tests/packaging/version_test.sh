#!/bin/bash
# The version has one source: a tag vX.Y.Z through git describe, X.Y.Z+N.gHASH
# N commits after it, -DVORN_VERSION above both, the default of
# cmake/version.cmake without git; and the man pages carry it, with the
# day of the commit. Each case configures a checkout of the committed
# source of its own.
# Usage: version_test.sh SOURCE_DIR
set -u
source=$1
. "$(dirname "$0")/checks.sh"
make_scratch

command -v git >/dev/null || { echo "FAIL git is missing" >&2; exit 1; }
tree=$scratch/tree
mkdir "$tree"
git -C "$source" archive HEAD | tar -x -C "$tree" || { echo "FAIL the source is not a git checkout" >&2; exit 1; }
defaultVersion=$(sed -n 's/^set(vornDefaultVersion \(.*\))$/\1/p' "$tree/cmake/version.cmake")
defaultDate=$(sed -n 's/^set(vornDefaultDate \(.*\))$/\1/p' "$tree/cmake/version.cmake")

# stamped BUILD_DIR: the version and date the build took, and the .TH line's.
stamped() {
    cmake --build "$1" --target man_pages >/dev/null 2>&1 || echo "man pages not built"
    printf '%s %s | ' "$(sed -n 1p "$1/VERSION")" "$(sed -n 2p "$1/VERSION")"
    sed -n '1s/^\.TH VORND 8 \([^ ]*\) "vorn \([^"]*\)".*/\2 \1/p' "$1/packaging/man/vornd.8"
}
configure() {  # BUILD_DIR OPTION...
    local dir=$1
    shift
    (unset SOURCE_DATE_EPOCH; cmake -S "$tree" -B "$dir" -DVORN_TESTS=OFF "$@" >"$dir.log" 2>&1) ||
        { cat "$dir.log" >&2; echo "configure $dir failed"; }
}

configure "$scratch/no-git"
expect_eq "without git: the default version and date" \
    "$defaultVersion $defaultDate | $defaultVersion $defaultDate" "$(stamped "$scratch/no-git")"

commit() {  # DATE MESSAGE
    GIT_COMMITTER_DATE="$1" GIT_AUTHOR_DATE="$1" git -C "$tree" -c user.name=test -c user.email=test@localhost \
        commit -q --allow-empty -m "$2"
}
git -C "$tree" init -q
git -C "$tree" add -A
commit "2030-01-02T03:04:05Z" "the source"
configure "$scratch/untagged"
expect_eq "a checkout without a tag: the default version, the commit's day" \
    "$defaultVersion 2030-01-02 | $defaultVersion 2030-01-02" "$(stamped "$scratch/untagged")"

git -C "$tree" tag v1.2.3
configure "$scratch/tagged"
expect_eq "the tagged commit" "1.2.3 2030-01-02 | 1.2.3 2030-01-02" "$(stamped "$scratch/tagged")"

commit "2030-02-03T23:59:59Z" "one more"
hash=$(git -C "$tree" rev-parse --short=7 HEAD)
configure "$scratch/after-tag"
expect_eq "a commit after the tag" "1.2.3+1.g$hash 2030-02-03 | 1.2.3+1.g$hash 2030-02-03" \
    "$(stamped "$scratch/after-tag")"

# A build configured before a commit and a tag takes them at its next build,
# without a configure of its own.
commit "2030-03-04T05:06:07Z" "another"
hash=$(git -C "$tree" rev-parse --short=7 HEAD)
expect_eq "a commit after the configure" "1.2.3+2.g$hash 2030-03-04 | 1.2.3+2.g$hash 2030-03-04" \
    "$(stamped "$scratch/after-tag")"
git -C "$tree" tag v1.3.0
expect_eq "a tag after the configure" "1.3.0 2030-03-04 | 1.3.0 2030-03-04" "$(stamped "$scratch/after-tag")"

configure "$scratch/given" -DVORN_VERSION=2.0.0
expect_eq "-DVORN_VERSION over the tag" "2.0.0 2030-03-04 | 2.0.0 2030-03-04" "$(stamped "$scratch/given")"

cmake -S "$tree" -B "$scratch/bad" -DVORN_TESTS=OFF -DVORN_VERSION=2.0 >"$scratch/bad.log" 2>&1
expect_eq "a version that is not X.Y.Z: configure fails" 1 "$?"
expect_true "a version that is not X.Y.Z: says why" grep -q "VORN_VERSION 2.0 is not X.Y.Z" "$scratch/bad.log"

finish
