#!/bin/bash
# The guard that vorn writes on ssh's input, when it reaches the host after
# the command has ended, through OpenSSH, Dropbear and tinysshd. tinysshd
# dies when input comes for a command whose input no process reads any more
# and before it has reaped it, and the status is lost (255); vornd leaves a
# reader of the guard behind for that. Made so on purpose: a stand-in ssh in
# front of the harness's holds its input back until the command's vornd has
# ended, and a child of the command holds the output meanwhile, so that the
# server cannot reap vornd before the guard is in. The child lets go once the
# reader has taken the guard (or, with a vornd that leaves none, a moment
# later). The exact status, output and standard error must arrive.
# Once, through OpenSSH with a shared connection: many calls leave no vornd
# behind.
# Usage: late_guard.sh VORND VORN
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/servers.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2")
e2e_root_or_skip "Dropbear and tinysshd run as root, and the login is a throwaway user"
e2e_begin "$(dirname "$vornd")"
servers_start_all dropbear tinysshd || exit 1
none=$CHECK_EMPTY

user="vorn$$-lg"
harness_add_user "$user" /bin/bash || exit 1
mark=$HARNESS_DIR/home/$user/guard.mark

# The stand-in ssh: its input reaches ssh only once the mark is there (the
# limits, 30 s, only stop a hang).
stand_in=$HARNESS_DIR/late-stand-in
mkdir -m 755 "$stand_in"
cat >"$stand_in/ssh" <<EOF
#!/bin/sh
{ i=0; while [ ! -e '$mark' ] && [ \$i -lt 3000 ]; do sleep 0.01; i=\$((i + 1)); done; exec cat; } | exec '$HARNESS_PATH/ssh' "\$@"
EOF
chmod 755 "$stand_in/ssh"

# The command, which vornd runs: a child of it waits until vornd has ended
# (gone, or a zombie the server has not reaped), sets the mark, then holds
# the output until no reader vornd left is there.
holder='v=$PPID
reader() {
  for p in $(pgrep -u "$(id -u)" -x vornd); do [ "$(cut -d" " -f3 /proc/$p/stat 2>/dev/null)" = Z ] || return 0; done
  return 1
}
( i=0
  while [ $i -lt 3000 ] && [ -e /proc/$v/stat ] && [ "$(cut -d" " -f3 /proc/$v/stat 2>/dev/null)" != Z ]; do sleep 0.01; i=$((i + 1)); done
  : >"$1"
  if reader; then
    i=0; while [ $i -lt 3000 ] && reader; do sleep 0.01; i=$((i + 1)); done
  else
    sleep 2
  fi ) &
echo out; exit 3'

late_call() {
  local name=$1 host=$2 err
  rm -f "$mark"
  PATH="$stand_in:$PATH" check_run "$name" "$none" "$vorn" "$user@$host" sh -c "$holder" sh "$mark"
  err=$(cat "$CHECK_ERR"; echo x)
  if [ "$CHECK_STATUS" = 3 ] && [ "$(cat "$CHECK_OUT")" = out ] && [ "$err" = x ]; then
    check_pass
  else
    check_fail "status $CHECK_STATUS (wanted 3), stdout $(printf '%q' "$(cat "$CHECK_OUT")") (wanted out)," \
      "stderr $(printf '%q' "${err%x}") (wanted none)"
  fi
}

hosts=("OpenSSH $HARNESS_HOST")
servers_started dropbear && hosts+=("Dropbear $HARNESS_HOST_DROPBEAR")
servers_started tinysshd && hosts+=("tinysshd $HARNESS_HOST_TINYSSHD")
for entry in "${hosts[@]}"; do
  for round in 1 2 3; do
    late_call "[${entry%% *}] the guard after the command's end, round $round: the status and output arrive" "${entry#* }"
  done
done

# Through a shared connection: each call's vornd, and any reader it left,
# are gone once the calls are done.
masters=$HARNESS_DIR/masters
mkdir -m 700 "$masters"
shared=(-o ControlMaster=auto -o "ControlPath=$masters/%C" -o ControlPersist=60)
calls_ok=0
for i in $(seq 1 30); do
  out=$("$vorn" "${shared[@]}" "$user@$HARNESS_HOST" echo "$i" 2>&1) && [ "$out" = "$i" ] && calls_ok=$((calls_ok + 1))
done
CHECK_NAME="[OpenSSH] 30 calls through a shared connection answer"
if [ "$calls_ok" = 30 ]; then check_pass; else check_fail "$calls_ok of 30 answered right"; fi
no_vornd_left() { ! pgrep -u "$user" -x vornd >/dev/null; }
CHECK_NAME="[OpenSSH] after 30 calls through a shared connection no vornd is left"
if wait_until no_vornd_left; then check_pass; else check_fail "left: $(pgrep -u "$user" -a -x vornd)"; fi
"$HARNESS_SSH" -F "$HARNESS_DIR/ssh_config" -o "ControlPath=$masters/%C" -O exit "$user@$HARNESS_HOST" 2>/dev/null

check_summary
