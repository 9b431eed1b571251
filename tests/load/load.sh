#!/bin/bash
# Load through a throwaway OpenSSH server on loopback: starts the server with
# vornd and the load helper on the login PATH, then runs load.py.
# Usage: load.sh VORND VORN LOAD_ECHO [load.py options]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../e2e/preamble.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2") helper=$(realpath "$3")
shift 3
e2e_begin "$(dirname "$vornd")" "$helper"
# As root, a throwaway user whose login shell is dash and whose home lies in
# the run's directory: no real home, no start-up files of a real account.
e2e_make_logins dash || exit 1
login=${E2E_LOGINS[0]#* }
python3 "$here/load.py" --vorn "$vorn" --host "$login" --helper "${helper##*/}" \
  --sshd-pid "$HARNESS_SSHD_PID" "$@"
