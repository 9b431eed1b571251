#!/bin/bash
# Load through a throwaway OpenSSH server on loopback: starts the server with
# vornd and the load helper on the login PATH, then runs load.py.
# Usage: load.sh VORND VORN LOAD_ECHO [load.py options]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
harness=$here/../e2e/sshd_harness.sh
if [ ! -r "$harness" ]; then
  echo "skipped: no sshd harness at $harness"
  exit 77
fi
. "$harness"
. "$here/../e2e/logins.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2") helper=$(realpath "$3")
shift 3
trap harness_stop EXIT
trap 'exit 129' HUP INT TERM
harness_start "$(dirname "$vornd")" "$helper" || exit 1
export PATH="$HARNESS_PATH:$PATH" LC_ALL=C
# As root, a throwaway user whose login shell is dash and whose home lies in
# the run's directory: no real home, no start-up files of a real account.
e2e_make_logins dash || exit 1
login=${E2E_LOGINS[0]#* }
python3 "$here/load.py" --vorn "$vorn" --host "$login" --helper "${helper##*/}" \
  --sshd-pid "$HARNESS_SSHD_PID" "$@"
