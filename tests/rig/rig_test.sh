#!/bin/bash
# vorn against plain ssh over a delayed link (tests/rig/delayed_link.sh), a
# fresh connection a call and a shared one (ControlMaster): `vorn H true`
# against `ssh H true`, `vorn -I H cat` fed 1 MiB against `ssh H cat`, and
# echo of a word too long for the remote command text, whose frame must go
# on ssh's input and wait for the host to open it. Every answer is checked in
# every round (status, the exact output, nothing on standard error); the
# figures are printed, and no time is asserted.
# Runs in network, process and mount namespaces of its own (root); else 77.
# Usage: rig_test.sh VORND VORN ALTERNATE [ROUNDS [RTT_MS]]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/delayed_link.sh"
rig_enter "$0" "$@"
. "$here/../e2e/check.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2") alternate=$(realpath "$3") rounds=${4:-5} rtt=${5:-100}
trap harness_stop EXIT
trap 'exit 129' HUP INT TERM
rig_start "$rtt" "$(dirname "$vornd")" || exit 1
echo "the link: ${rtt} ms round trip set, TCP connect ${RIG_CONNECT_MS} ms (median of 5)"

# figures KIND OUT: one line per pair, vorn's excess also in round trips.
figures() {
  local kind=$1 out=$2 pair a b vm sm ratio diff
  for pair in "true:H true" "cat:-I H cat, 1 MiB" "big:H echo WORD, a 20,000-byte word"; do
    a=vorn_${pair%%:*} b=ssh_${pair%%:*}
    read -r vm sm ratio diff < <(rig_figure "$out" "$a" "$b") || { check_fail "no figures for $a"; continue; }
    printf '%s ms RTT, %s: vorn %s %s ms, ssh %s ms, %s paired by round, %+.1f ms (%.2f RTT)\n' \
      "$rtt" "$kind" "${pair#*:}" "$vm" "$sm" "$ratio" "$diff" "$(awk -v d="$diff" -v r="$rtt" 'BEGIN { print d / r }')"
  done
}

for kind in fresh shared; do
  CHECK_NAME="[$kind] six commands in turn, $rounds rounds and a warm-up, every answer exact"
  if [ "$kind" = shared ] && ! rig_master_start; then
    check_fail "no connection master"
    continue
  fi
  if rig_measure "$rounds" "$kind" "$alternate" "$vorn" "$RIG_DIR/$kind.measured" 2>"$RIG_DIR/$kind.err"; then
    check_pass
    figures "$kind" "$RIG_DIR/$kind.measured"
  else
    check_fail "$(cat "$RIG_DIR/$kind.err")"
  fi
  [ "$kind" = shared ] && rig_master_stop
done

check_summary
