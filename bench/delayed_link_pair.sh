#!/bin/bash
# Two vorns side by side over the delayed link (tests/rig/delayed_link.sh):
# for each round trip given, fresh (a connection a call) and shared (one
# master), `vorn H true`, the other vorn's `vorn H true` and `ssh H true`
# alternated by bench_alternate, every answer checked in every round (status
# 0, nothing on either stream). Prints one table row per round trip and kind:
# the medians and, paired by round, each vorn against ssh and the one
# against the other.
# Usage (root): delayed_link_pair.sh VORND VORN OTHER_VORN ALTERNATE RTT_MS:FRESH_ROUNDS:SHARED_ROUNDS...
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../tests/rig/delayed_link.sh"
rig_enter "$0" "$@"

vornd=$(realpath "$1") vorn=$(realpath "$2") other=$(realpath "$3") alternate=$(realpath "$4")
shift 4
trap harness_stop EXIT
trap 'exit 129' HUP INT TERM

echo "| RTT | connection | vorn H true | other vorn H true | ssh H true | vorn / ssh | other / ssh | vorn / other |"
echo "|---|---|---|---|---|---|---|---|"
for point in "$@"; do
  IFS=: read -r rtt fresh_rounds shared_rounds <<<"$point"
  rig_start "$rtt" "$(dirname "$vornd")" >&2 || exit 1
  mkdir -p "$RIG_DIR/inputs" && : >"$RIG_DIR/inputs/empty" || exit 1
  e="0=$RIG_DIR/inputs/empty"
  for kind in fresh shared; do
    rounds=$fresh_rounds o=("${RIG_FRESH[@]}")
    if [ "$kind" = shared ]; then
      rig_master_start >&2 || exit 1
      rounds=$shared_rounds o=("${RIG_SHARED[@]}")
    fi
    rig_log "$rtt ms, $kind: $rounds rounds of three commands"
    PATH="${RIG_SSH%/*}:/usr/bin:/bin" "$alternate" "$rounds" \
      vorn_true "$e" - "$vorn" "${o[@]}" "$RIG_HOST" true \
      :: other_true "$e" - "$other" "${o[@]}" "$RIG_HOST" true \
      :: ssh_true "$e" - "$RIG_SSH" "${o[@]}" "$RIG_HOST" true >"$RIG_DIR/measured" || exit 1
    read -r vm sm vr _ < <(rig_figure "$RIG_DIR/measured" vorn_true ssh_true)
    read -r om _ orr _ < <(rig_figure "$RIG_DIR/measured" other_true ssh_true)
    read -r _ _ vo _ < <(rig_figure "$RIG_DIR/measured" vorn_true other_true)
    echo "| $rtt ms | $kind | $vm ms | $om ms | $sm ms | $vr | $orr | $vo |"
    [ "$kind" = shared ] && rig_master_stop
  done
  harness_stop
done
