#!/bin/bash
# scripts/bench's rows over a delayed link (tests/rig/delayed_link.sh): for
# each round trip given, a fresh connection a call and a shared one
# (ControlMaster), vorn against plain ssh running true, cat fed 1 MiB, and
# echo of a word too long for the remote command text. bench_alternate
# checks every answer in every round (status, the exact output, nothing on
# standard error) and stops at the first wrong one, before any figure.
# Prints the rows of scripts/bench's table on standard output.
# Usage: delayed_link_rows.sh VORND VORN ALTERNATE RTT_MS:ROUNDS...
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../tests/rig/delayed_link.sh"
rig_enter "$0" "$@"

vornd=$(realpath "$1") vorn=$(realpath "$2") alternate=$(realpath "$3")
shift 3
trap harness_stop EXIT
trap 'exit 129' HUP INT TERM

verdict() { if awk "BEGIN { exit !($1) }"; then echo holds; else echo MISSES; fi; }
row() { printf '| %s | %s | %s | %s | %s | %s |\n' "$@"; }

for point in "$@"; do
  rtt=${point%%:*} rounds=${point#*:}
  rig_start "$rtt" "$(dirname "$vornd")" >&2 || exit 1
  for kind in fresh shared; do
    if [ "$kind" = shared ]; then
      rig_master_start >&2 || exit 1
    fi
    rig_log "$rtt ms, $kind: $rounds rounds of six commands"
    rig_measure "$rounds" "$kind" "$alternate" "$vorn" "$RIG_DIR/measured" || exit 1
    at="$rtt ms RTT, $kind"
    read -r vm sm ratio diff < <(rig_figure "$RIG_DIR/measured" vorn_true ssh_true)
    row "10 vorn H true, $at" "vorn $vm ms" "ssh H true $sm ms (TCP connect $RIG_CONNECT_MS ms)" \
      "$ratio (paired by round)" "≤ 1.02" "$(verdict "$ratio <= 1.02")"
    read -r vm sm ratio diff < <(rig_figure "$RIG_DIR/measured" vorn_cat ssh_cat)
    row "10 vorn -I H cat, 1 MiB, $at" "vorn $vm ms" "ssh H cat $sm ms" "$ratio (paired by round)" "≤ 1.02" \
      "$(verdict "$ratio <= 1.02")"
    read -r vm sm ratio diff < <(rig_figure "$RIG_DIR/measured" vorn_big ssh_big)
    row "10 beside: a frame over the text limit, $at" "vorn H echo WORD (20,000 bytes) $vm ms" \
      "ssh H echo WORD $sm ms" "$ratio (paired by round)" \
      "(its round trip: $(awk -v d="$diff" -v r="$rtt" 'BEGIN { printf "%+.1f ms, %.2f RTT", d, d / r }'))" ""
    [ "$kind" = shared ] && rig_master_stop
  done
  harness_stop
done
