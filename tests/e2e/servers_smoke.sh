#!/bin/bash
# vornd behind each ssh server a fleet runs (OpenSSH, Dropbear, tinysshd, the
# last two as root, as they are deployed), reached by OpenSSH's ssh and by
# Dropbear's dbclient installed as ssh, as a throwaway user whose login shell is
# /bin/sh: frames on ssh's standard input, exact streams and statuses. Also logs
# what each server hands the session and what dbclient does when it fails.
# Usage: servers_smoke.sh VORND
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/preamble.sh"
. "$here/servers.sh"

vornd=$1
e2e_root_or_skip "Dropbear and tinysshd run as root, and the login is a throwaway user"
e2e_begin "$(dirname "$vornd")"
servers_start_all dropbear tinysshd dbclient || exit 1
none=$CHECK_EMPTY

user="vorn$$-sh"
harness_add_user "$user" /bin/sh || exit 1

# input NAME BYTES: a file holding BYTES, for check_run.
input() { printf '%s' "$2" >"$CHECK_DIR/in.$1"; echo "$CHECK_DIR/in.$1"; }
echo_frame=$(input echo '4:exec,4:echo,2:hi,0:,')
exit3_frame=$(input exit3 '2:sh,6:exit 3,0:,')
streams_frame=$(input streams '2:sh,30:echo out; echo err >&2; exit 4,0:,')

note() { printf 'log  %s\n' "$*"; }
# note_run WHAT: logs the status and standard error of the last check_run.
note_run() {
  local err
  err=$(cat "$CHECK_ERR"; echo x)
  note "$1: status $CHECK_STATUS, stderr: $(printf '%q' "${err%x}")"
}

# note_client_end TAG SSH HOST: logs whether the remote command outlives a
# client ended by SIGTERM. Nothing promises either, so it is only logged.
note_client_end() {
  local tag=$1 ssh=$2 host=$3 out=$CHECK_DIR/end.out client remote status i
  : >"$out"
  "$ssh" "$host" 'echo $$; exec sleep 60' <"$none" >"$out" 2>/dev/null &
  client=$!
  for i in $(seq 1 200); do
    [ -s "$out" ] && break
    sleep 0.05
  done
  remote=$(head -n 1 "$out")
  kill -TERM "$client"
  wait "$client"
  status=$?
  if [ -z "$remote" ]; then
    check_fail "$tag: the remote command did not start"
    return
  fi
  for i in $(seq 1 10); do
    kill -0 "$remote" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$remote" 2>/dev/null; then
    note "$tag client ended by SIGTERM (status $status): the remote command still runs a second later"
    kill -KILL "$remote"
  else
    note "$tag client ended by SIGTERM (status $status): the remote command ended"
  fi
}

openssh=$HARNESS_PATH/ssh dbclient=${HARNESS_PATH_DBCLIENT:-}/ssh
servers=("openssh $HARNESS_HOST")
clients=(openssh)
for started in "${SERVERS_STARTED[@]}"; do
  case $started in
    dropbear) servers+=("dropbear $HARNESS_HOST_DROPBEAR") ;;
    tinysshd) servers+=("tinysshd $HARNESS_HOST_TINYSSHD") ;;
    dbclient) clients+=(dbclient) ;;
  esac
done

for entry in "${servers[@]}"; do
  server=${entry%% *} host=$user@${entry#* }
  for client in "${clients[@]}"; do
    ssh=${!client}
    t="[$server by $client]"
    check_run "$t exec frame" "$echo_frame" "$ssh" "$host" vornd
    check_expect 0 $'hi\n' ''
    check_run "$t sh frame, status 3" "$exit3_frame" "$ssh" "$host" vornd
    check_expect 3 '' ''
    # The words vorn itself gives ssh: with -T neither client adds a line.
    check_run "$t ssh -T HOST vornd, streams apart" "$streams_frame" "$ssh" -T "$host" vornd
    check_expect 4 $'out\n' $'err\n'
    check_run "$t command killed by a signal" "$none" "$ssh" "$host" 'kill -9 $$'
    note_run "$t plain ssh, remote command killed by SIGKILL"
    note_client_end "$t" "$ssh" "$host"
  done
  # What the server hands the login: vornd must read it as the user.
  check_run "[$server] session" "$none" "$openssh" "$host" \
    'ls -lL /proc/self/fd/0; id -un; echo "PATH=$PATH"; echo "HOME=$HOME"; echo "SHELL=$SHELL"'
  if [ "$CHECK_STATUS" -ne 0 ]; then
    check_fail "status $CHECK_STATUS: $(cat "$CHECK_ERR")"
  else
    while IFS= read -r line; do note "[$server] $line"; done <"$CHECK_OUT"
  fi
done

# dbclient's own failures, against Dropbear and tinysshd.
if servers_started dropbear tinysshd dbclient; then
  # A refused connection, through the wrapper.
  CHECK_NAME="[dbclient] refused connection"
  check_run "$CHECK_NAME" "$echo_frame" "$dbclient" -T "$user@$HARNESS_HOST_CLOSED" vornd
  note_run "$CHECK_NAME"
  check_expect_match 1 '' '^ssh: Connection to .* exited: Connect failed: Connection refused$'

  # An account the server does not have.
  check_run "[dbclient] unknown user" "$echo_frame" "$dbclient" -T "nosuch$$@$HARNESS_HOST_DROPBEAR" vornd
  note_run "[dbclient] unknown user"
  check_expect_match 1 '' '^ssh: Connection to nosuch[0-9]+@127\.0\.0\.1:[0-9]+ exited: No auth methods could be used\.$'

  # A known host of another key, and a host it does not know: the command never
  # runs. For the unknown host dbclient asks on its standard input (there is no
  # terminal) and reads the frame as the answer; at the end of an input without a
  # newline it keeps on asking, so it is ended after a few seconds.
  mkdir -p -m 700 "$CHECK_DIR/dbhome/.ssh"
  cp "$HARNESS_DIR/dbclient/hosts/$HARNESS_HOST_TINYSSHD/.ssh/known_hosts" "$CHECK_DIR/dbhome/.ssh/known_hosts"
  dbclient_direct=(env HOME="$CHECK_DIR/dbhome" "$SERVERS_DBCLIENT" -i "$HARNESS_DIR/dbclient/id_ed25519"
    -T "$user@127.0.0.1/$HARNESS_DROPBEAR_PORT" vornd)
  check_run "[dbclient] host key mismatch" "$echo_frame" "${dbclient_direct[@]}"
  note_run "[dbclient] host key mismatch"
  check_expect_match 1 '' ' host key mismatch for 127\.0\.0\.1 !$'
  : >"$CHECK_DIR/dbhome/.ssh/known_hosts"
  CHECK_TIMEOUT=3 check_run "[dbclient] unknown host key" "$echo_frame" "${dbclient_direct[@]}"
  note_run "[dbclient] unknown host key, the frame as its input"
  check_expect_match 124 '' '^Do you want to continue connecting\? \(y/n\) ?'

  # The wrapper maps the host word only: an option's value before it and a
  # command word that names an alias stay as they are.
  check_run "[dbclient] -l USER ALIAS CMD ALIAS" "$none" \
    "$dbclient" -l "$user" -T "$HARNESS_HOST_DROPBEAR" echo "$HARNESS_HOST_DROPBEAR" "$user@$HARNESS_HOST"
  check_expect 0 "$HARNESS_HOST_DROPBEAR $user@$HARNESS_HOST"$'\n' ''

  # The "--" that OpenSSH takes as the end of its options.
  check_run "[dbclient] ssh -- HOST" "$echo_frame" "$dbclient" -- "$user@$HARNESS_HOST_DROPBEAR" vornd
  note_run "[dbclient] ssh -- HOST vornd"
  check_expect 0 $'hi\n' $'WARNING: Ignoring unknown option --\n'
fi

check_summary
