#!/bin/bash
# scripts/demo, run as CI runs it (as root, on the programs of this build):
# it ends with 0, shows a host without vornd with its line, vorn --install
# -- H2 and the exact words after it, and --no-vornd on a host that never
# gets one with the exact words, and leaves behind neither its throwaway
# users nor its directory nor a process of theirs.
# Usage: demo_test.sh SOURCE_DIR BUILD_DIR VORN
set -u
. "$(dirname "${BASH_SOURCE[0]}")/sshd_harness.sh"
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/opt_out.sh"
source=$1 build=$2 vorn=$3
e2e_root_or_skip "the demo shows hosts without vornd as throwaway users, which needs root"
CHECK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vorn-demo-test.XXXXXX") || exit 1
trap 'rm -rf -- "$CHECK_DIR"' EXIT
version=$("$vorn" --version) version=${version#vorn }

check_run "scripts/demo --built BUILD" /dev/null bash "$source/scripts/demo" --built "$build"
CHECK_NAME="scripts/demo ends with 0"
if [ "$CHECK_STATUS" -eq 0 ]; then check_pass; else check_fail "status $CHECK_STATUS: $(tail -5 "$CHECK_ERR")"; fi

# The users' names hold the demo's pid, the architecture is this machine's.
sed -E -e 's/vorndemo[0-9]+([bn])/vorndemoN\1/g' -e 's/ \([a-z0-9]+\) in ~/ (ARCH) in ~/' "$CHECK_OUT" >"$CHECK_DIR/shown"
words="printf '[%s]\\n' 'two  words' '\$HOME' '*'"
exact=$'    [two  words]\n    [$HOME]\n    [*]\n    (exit status 0)\n'
expected_install="  \$ vorn H2 $words
    vornd: not installed on this host (no vornd on the login PATH or in ~/.local/lib/vorn): vorn --install -- HOST puts one there, or call with --no-vornd
    (exit status 127)

  \$ vorn --install -- H2
    vorn: installed vornd $version (ARCH) in ~/.local/lib/vorn/vornd on vorndemoNb@vorn-test-nopath
    (exit status 0)

  \$ vorn H2 $words
$exact"
expected_no_vornd="  \$ vorn --no-vornd H3 $words
$exact"
shown=$(cat "$CHECK_DIR/shown")
for what in install no_vornd; do
  block=expected_$what
  CHECK_NAME="the demo shows the ${what/_/-} calls and their exact words"
  # The block whole, its lines in a row, as a text within the text.
  if [[ $shown == *"${!block}"* ]]; then check_pass; else check_fail "not shown; the demo printed:"; cat "$CHECK_DIR/shown"; fi
done

# Nothing left: the users are gone, and so is the server's directory.
for user in $(grep -oE 'vorndemo[0-9]+[bn]?' "$CHECK_OUT" | sort -u); do
  CHECK_NAME="no user $user is left"
  if id "$user" >/dev/null 2>&1; then check_fail "$(id "$user")"; else check_pass; fi
done
dir=$(sed -n 's/^harness: sshd pid .* dir \(.*\)$/\1/p' "$CHECK_ERR")
CHECK_NAME="the demo's directory ${dir:-(not named)} is gone"
if [ -n "$dir" ] && [ ! -e "$dir" ]; then check_pass; else check_fail "still there or not named"; fi
check_summary
