#!/bin/bash
# Argument fidelity: random byte words through vorn, and for comparison
# through plain ssh, for each login shell. Prints the table; fails only when
# a vector sent by vorn does not arrive intact.
# Usage: fidelity.sh VORND VORN ARG_DUMP [fidelity.py options]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/sshd_harness.sh"
. "$here/logins.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2") dump=$(realpath "$3")
shift 3
trap harness_stop EXIT
trap 'exit 129' HUP INT TERM
harness_start "$(dirname "$vornd")" "$dump" || exit 1
export PATH="$HARNESS_PATH:$PATH" LC_ALL=C
mkdir -m 755 "$HARNESS_DIR/calls"

e2e_make_logins bash dash zsh tcsh fish || exit 1
compare=()
if [ "$(id -u)" -ne 0 ]; then
  # Plain ssh would run the random bytes as shell text in this user's real home.
  echo "skipped: the plain ssh comparison runs only as throwaway users, which needs root"
  compare=(--no-compare)
fi

logins=()
for login in "${E2E_LOGINS[@]}"; do logins+=(--login "${login%% *}=${login#* }"); done
harness_run python3 "$here/fidelity.py" --vorn "$vorn" --ssh "$HARNESS_PATH/ssh" \
  --dump "$HARNESS_DIR/bin/${dump##*/}" --cwd "$HARNESS_DIR/calls" \
  "${logins[@]}" "${compare[@]}" "$@"
