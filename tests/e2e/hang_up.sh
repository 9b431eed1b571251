#!/bin/bash
# When the caller goes away, nothing of the call is left: Ctrl-C, a signal to
# the group, timeout(1), vorn killed alone, the server's session process
# killed, a connection-sharing client killed, a connection that drops
# silently. Through OpenSSH, Dropbear and tinysshd (the last two as root, as
# they are deployed), in exec and sh mode; a command that writes nothing, a
# pipeline, one that fills its pipe, a nohup command that must survive, and
# several frames of which the later ones never run.
# In each: vorn's status is what its signal or ssh's status gives, and nothing
# of the call runs on, counted by the remote throwaway user and by the local
# session each call runs in.
# A daemon that does not hang up fails the first case within seconds, with a
# line that says the command outlived its caller, and the run stops there:
# every later case would wait as long for the same fault.
# Runs in network, process and mount namespaces of its own (root); else 77.
# Usage: hang_up.sh VORND VORN
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../fleet/fleet_netns.sh"
fleet_enter_netns "$0" "$@"
fleet_netns_setup || exit 1
. "$here/sshd_harness.sh"
. "$here/servers.sh"
. "$here/check.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2")
trap harness_stop EXIT
trap 'exit 129' HUP INT TERM
harness_start "$(dirname "$vornd")" || exit 1
servers_start_dropbear || exit 1
servers_start_tinysshd || exit 1
export PATH="$HARNESS_PATH:$PATH" LC_ALL=C
d=$HARNESS_DIR/hang
mkdir -m 755 "$d"
# $$ is the namespace's own (1): the run's directory names the user instead.
user=vorn-hang-$(printf '%s' "${HARNESS_DIR##*.}" | tr 'A-Z' 'a-z' | tr -dc 'a-z0-9')
harness_add_user "$user" /bin/sh || exit 1
servers_allow_shell /bin/sh

# The counting and the summary of check.sh; a case sets CHECK_NAME.
fail() { check_fail "$@"; }
pass() { check_pass; }

# A working daemon ends the command within milliseconds of its caller going
# away; the bound only keeps a broken one from holding the run until its
# time limit. soon CMD...: polls CMD for up to outlived_after seconds.
outlived_after=10
soon() {
  local i
  for ((i = 0; i < outlived_after * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
# outlived WHAT: the case fails, everything of it is ended, and the run stops.
outlived() {
  fail "the command outlived its caller: $outlived_after s after the caller went away, the remote side still ran $1"
  clean_up
  echo "stopping: the hang-up is broken, and every later case would wait as long for it"
  check_summary
  exit 1
}

# The living (not yet reaped: no zombie) processes of the remote user, and of a local session.
user_procs() { ps -u "$user" -o pid=,stat=,args= | awk '$2 !~ /^Z/'; }
session_procs() { ps -e -o sid=,pid=,stat=,args= | awk -v s="$1" '$1 == s && $3 !~ /^Z/'; }
remote_runs() { ps -u "$user" -o stat=,args= | awk -v want="$1" '$1 !~ /^Z/ { $1 = ""; if (substr($0, 2) == want) n++ } END { exit n < 1 }'; }
nothing_of_user() { [ -z "$(user_procs)" ]; }
nothing_of_session() { [ -z "$(session_procs "$1")" ]; }
remote_pid() { ps -u "$user" -o pid=,args= | awk -v want="$1" '{ p = $1; $1 = ""; if (substr($0, 2) == want) { print p; exit } }'; }
# vornd's pid: its words follow it where the frame travels in the command text.
vornd_pid() { ps -u "$user" -o pid=,args= | awk '$2 == "vornd" { print $1; exit }'; }

# The remote command named so is asleep: blocked in a write, for yes.
blocked() {
  local state
  state=$(ps -o stat= -p "$(remote_pid "$1")")
  [ "${state:0:1}" = S ]
}

# A call in a session of its own: CALL is its leader's pid (setsid execs,
# since a background job of a script leads no group). A script starts its
# background jobs with SIGINT ignored; a terminal's Ctrl-C reaches a call
# whose SIGINT is at its default.
start_call() {
  setsid env --default-signal=INT "$@" >"$d/out" 2>"$d/err" </dev/null &
  CALL=$!
}

# ends CALL's session and the user's processes when a case failed, so the next starts clean.
clean_up() {
  local pid
  for pid in $(session_procs "$CALL" | awk '{ print $2 }') $(user_procs | awk '{ print $1 }'); do
    kill -KILL "$pid" 2>/dev/null
  done
  wait "$CALL" 2>/dev/null
  wait_until nothing_of_user
}

call_ended() {
  local state
  state=$(ps -o stat= -p "$CALL")
  [ -z "$state" ] || [ "${state:0:1}" = Z ]
}
# expect_end STATUS: CALL ends with STATUS; then nothing of it is left on either side.
expect_end() {
  local want=$1 status ok=1
  if ! wait_until call_ended; then
    fail "the call runs on"
    clean_up
    return
  fi
  wait "$CALL"
  status=$?
  [ "$status" = "$want" ] || { fail "status $status, wanted $want; stderr: $(head -c 300 "$d/err")"; ok=0; }
  wait_until nothing_of_session "$CALL" || { fail "left on the local side: $(session_procs "$CALL")"; ok=0; }
  soon nothing_of_user || outlived "$(user_procs | awk '{ $1 = $2 = ""; print substr($0, 3, 60) }' | paste -sd , | sed 's/,/, /g')"
  [ "$ok" = 0 ] && clean_up
  [ "$ok" = 1 ] && pass
}

# The actions on a running call, each with the status vorn then ends with.
act() {
  case $1 in
    int-group) kill -INT -- "-$CALL" ;;
    term-group) kill -TERM -- "-$CALL" ;;
    hup-group) kill -HUP -- "-$CALL" ;;
    kill-vorn) kill -KILL "$(vorn_pid)" ;;
    term-vorn) kill -TERM "$(vorn_pid)" ;;
    kill-session) kill_session ;;
  esac
}
# The server's process for the call: the nearest of vornd's ancestors that
# is the server (vornd's parent may be the login shell).
kill_session() {
  local pid args
  pid=$(vornd_pid)
  while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do
    pid=$(ps -o ppid= -p "$pid") && pid=${pid// /} || break
    args=$(ps -o args= -p "$pid")
    case $args in
      sshd:* | *dropbear* | *tinysshd*)
        kill -KILL "$pid"
        return
        ;;
    esac
  done
  fail "found no server process above vornd"
}
declare -A status_of=([int-group]=130 [term-group]=143 [hup-group]=129 [kill-vorn]=137 [term-vorn]=143
  [kill-session]=255 [timeout]=124)
vorn_pid() { session_procs "$CALL" | awk '$4 == "vorn" || $4 ~ /\/vorn$/ { print $2; exit }'; }

declare -A server_host=([sshd]=$HARNESS_HOST [dropbear]=$HARNESS_HOST_DROPBEAR [tinysshd]=$HARNESS_HOST_TINYSSHD)

for server in sshd dropbear tinysshd; do
  host=$user@${server_host[$server]}

  # Every row of the table, exec and sh mode, a command that writes nothing.
  for action in int-group term-group hup-group kill-vorn term-vorn kill-session timeout; do
    for mode in exec sh; do
      CHECK_NAME="[$server] $action, $mode mode"
      call=("$vorn" "$host" sleep 300)
      [ "$mode" = sh ] && call=("$vorn" --sh "$host" 'sleep 300')
      # timeout(1) signals its own group, as parallel's --timeout does.
      [ "$action" = timeout ] && call=(timeout 3 "${call[@]}")
      start_call "${call[@]}"
      wait_until remote_runs 'sleep 300' || { fail "the command did not start"; clean_up; continue; }
      [ "$action" = timeout ] || act "$action"
      expect_end "${status_of[$action]}"
    done
  done

  # A pipeline: every member ends.
  CHECK_NAME="[$server] pipeline, vorn killed"
  start_call "$vorn" --sh "$host" 'sleep 300 | cat'
  if wait_until remote_runs 'sleep 300' && wait_until remote_runs cat; then
    act kill-vorn
    expect_end 137
  else
    fail "the pipeline did not start"
    clean_up
  fi

  # A command that has filled its pipe, and ssh's, and the connection's window.
  CHECK_NAME="[$server] full pipe, vorn killed"
  rm -f "$d/full"
  mkfifo "$d/full"
  exec 9<>"$d/full"
  setsid env --default-signal=INT "$vorn" "$host" yes >"$d/full" 2>"$d/err" </dev/null &
  CALL=$!
  if wait_until remote_runs yes && wait_until blocked yes; then
    act kill-vorn
    expect_end 137
  else
    fail "yes did not start or never blocked"
    clean_up
  fi
  exec 9<&-

  # nohup leaves work running on purpose: once vornd has hung up the call
  # (it no longer polls, it waits for its command) the command still runs,
  # and the test ends it by its pid.
  CHECK_NAME="[$server] nohup survives"
  start_call "$vorn" "$host" nohup sleep 301
  if wait_until remote_runs 'sleep 301'; then
    survivor=$(remote_pid 'sleep 301') daemon=$(vornd_pid)
    act kill-vorn
    wait "$CALL"
    status=$?
    if [ "$status" != 137 ]; then
      fail "status $status, wanted 137"
    elif ! wait_until nothing_of_session "$CALL"; then
      fail "left on the local side: $(session_procs "$CALL")"
    elif ! wait_until grep -qx do_wait "/proc/$daemon/wchan"; then
      fail "vornd did not hang up: $(cat "/proc/$daemon/wchan")"
    elif ! remote_runs 'sleep 301'; then
      fail "the nohup command ended"
    else
      pass
    fi
    kill -TERM "$survivor" 2>/dev/null
    wait_until nothing_of_user || fail "after the survivor ended: $(user_procs)"
  else
    fail "the nohup command did not start"
    clean_up
  fi

  # Several frames in one input: after the hang-up the later ones never run.
  CHECK_NAME="[$server] later frames do not run"
  rm -f "$d/later"
  later=$d/later
  printf '2:sh,9:sleep 300,0:,4:exec,5:touch,%d:%s,0:,' "${#later}" "$later" >"$d/frames"
  ssh_cmd=(ssh -T "$host" vornd)
  setsid "${ssh_cmd[@]}" <"$d/frames" >"$d/out" 2>"$d/err" &
  CALL=$!
  if wait_until remote_runs 'sleep 300'; then
    kill -KILL "$CALL"
    expect_end 137
    [ ! -e "$d/later" ] || fail "the later frame ran"
  else
    fail "the first frame did not start"
    clean_up
  fi
done

# Connection sharing (OpenSSH's client only): the mux client killed with vorn
# ends the command; the master stays up for the next call.
CHECK_NAME="[sshd] ControlPersist: mux client killed"
mkdir -m 755 "$d/mux"
printf '#!/bin/sh\nexec %s -F %s/ssh_config -o ControlMaster=auto -o ControlPath=%s/cm -o ControlPersist=60 "$@"\n' \
  "$HARNESS_SSH" "$HARNESS_DIR" "$d" >"$d/mux/ssh"
chmod 755 "$d/mux/ssh"
PATH="$d/mux:$PATH" "$vorn" "$user@$HARNESS_HOST" true || fail "the first shared call failed"
master=$(PATH="$d/mux:$PATH" ssh -O check "$user@$HARNESS_HOST" 2>&1 | sed -n 's/.*pid=\([0-9]*\).*/\1/p')
if [ -n "$master" ]; then
  PATH="$d/mux:$PATH" start_call "$vorn" "$user@$HARNESS_HOST" sleep 300
  if wait_until remote_runs 'sleep 300'; then
    act kill-vorn
    wait "$CALL"
    status=$?
    [ "$status" = 137 ] || fail "status $status, wanted 137"
    if ! wait_until nothing_of_session "$CALL"; then
      fail "left on the local side: $(session_procs "$CALL")"
    elif ! soon eval '! remote_runs "sleep 300"'; then
      outlived "sleep 300"
    elif ! kill -0 "$master" 2>/dev/null; then
      fail "the master ended"
    elif ! PATH="$d/mux:$PATH" "$vorn" "$user@$HARNESS_HOST" true; then
      fail "the master no longer serves calls"
    else
      pass
    fi
  else
    fail "the shared call did not start"
    clean_up
  fi
  kill -TERM "$master"
  wait_until nothing_of_user || fail "after the master ended: $(user_procs)"
else
  fail "no master: $(PATH="$d/mux:$PATH" ssh -O check "$user@$HARNESS_HOST" 2>&1)"
fi

# A connection that drops silently: packets to and from a second sshd are
# dropped; that server gives up after ClientAliveInterval × ClientAliveCountMax
# and closes the command's pipes, and ssh gives up by ServerAliveInterval.
CHECK_NAME="[sshd] silent drop, ClientAliveInterval 1"
port=$(harness_free_port)
{
  printf '%s\n' "ClientAliveInterval 1" "ClientAliveCountMax 2" "Port $port" "PidFile $d/sshd-alive.pid"
  awk '/^Match / { exit } !/^(Port|PidFile) /' "$HARNESS_DIR/sshd_config"
  printf '%s\n' "Match LocalPort $port" "  SetEnv PATH=$HARNESS_DIR/bin:/usr/bin:/bin"
} >"$d/sshd_config"
"$HARNESS_SSHD" -D -f "$d/sshd_config" -E "$d/sshd.log" </dev/null &
alive_sshd=$!
printf '#!/bin/sh\nexec %s -F %s/ssh_config -o Port=%s -o ServerAliveInterval=1 -o ServerAliveCountMax=3 "$@"\n' \
  "$HARNESS_SSH" "$HARNESS_DIR" "$port" >"$d/alive-ssh"
mkdir -m 755 "$d/alive" && mv "$d/alive-ssh" "$d/alive/ssh" && chmod 755 "$d/alive/ssh"
if harness_wait_server "$alive_sshd" "$port" "$d/sshd.log" "listening on 127.0.0.1 port $port"; then
  PATH="$d/alive:$PATH" start_call "$vorn" "$user@$HARNESS_HOST" sleep 300
  if wait_until remote_runs 'sleep 300'; then
    nft add table inet vorn_hang &&
      nft add chain inet vorn_hang input '{ type filter hook input priority 0; }' &&
      nft add rule inet vorn_hang input tcp dport "$port" drop &&
      nft add rule inet vorn_hang input tcp sport "$port" drop || fail "nft refused the rules"
    expect_end 255
    nft delete table inet vorn_hang
  else
    fail "the command did not start"
    clean_up
  fi
else
  fail "the second sshd did not start: $(tail -3 "$d/sshd.log")"
fi
kill "$alive_sshd" 2>/dev/null
wait "$alive_sshd" 2>/dev/null

check_summary
