# Settings a user may have in ~/.ssh/config, each as an ssh wrapper of its own
# for the end-to-end tests. Source after sshd_harness.sh, once harness_start ran.
#
#   settings_start          makes one wrapper directory per setting and starts
#                           the jump server that ProxyJump goes through
#   settings_dir NAME       the directory holding that setting's `ssh`; put it
#                           first in PATH to reach HARNESS_HOST with the setting
#   settings_stop           ends the jump server and every connection master
#                           by pid; harness_stop does not know them
#
# SETTINGS_NAMES lists the settings made: controlpersist, proxyjump, ipv6
# (only where the server listens on ::1), compression, requesttty, setenv.
# Each wrapper runs OpenSSH's ssh with the harness's configuration behind the
# setting's own lines: the first value ssh obtains wins, so the setting's
# lines override the harness's.

SETTINGS_NAMES=()
SETTINGS_JUMP_PID=

settings_dir() { echo "$HARNESS_DIR/settings/$1"; }

# settings_make NAME LINES: the wrapper for one setting.
settings_make() {
  local name=$1 lines=$2 dir
  dir=$(settings_dir "$name")
  mkdir -p -m 755 "$dir" || return 1
  {
    printf '%s\n' "$lines"
    sed -e "s/^Host vorn-test vorn-test-nopath vorn-test-closed\$/& vorn-jump/" "$HARNESS_DIR/ssh_config"
  } >"$dir/ssh_config"
  printf '#!/bin/sh\nexec %s -F %s/ssh_config "$@"\n' "$HARNESS_SSH" "$dir" >"$dir/ssh"
  chmod 755 "$dir/ssh"
  SETTINGS_NAMES+=("$name")
}

# The jump server: the harness's server settings on a port of its own, with
# forwarding allowed, so that ProxyJump can reach the harness's server.
settings_start_jump() {
  local dir=$HARNESS_DIR/settings/jump port
  mkdir -p -m 755 "$dir" || return 1
  port=$(harness_free_port) || return 1
  sed -e '/^Port /d' -e '/^ListenAddress /d' -e '/^PidFile /d' -e '/^AllowTcpForwarding /d' \
    -e '/^Match /,$d' "$HARNESS_DIR/sshd_config" >"$dir/sshd_config"
  printf '%s\n' "Port $port" "ListenAddress 127.0.0.1" "PidFile none" "AllowTcpForwarding yes" \
    >>"$dir/sshd_config"
  "$HARNESS_SSHD" -D -f "$dir/sshd_config" -E "$dir/sshd.log" </dev/null &
  SETTINGS_JUMP_PID=$!
  if harness_wait_server "$SETTINGS_JUMP_PID" "$port" "$dir/sshd.log" "listening on 127\.0\.0\.1 port $port\."; then
    SETTINGS_JUMP_PORT=$port
    return 0
  fi
  harness_log "the jump server did not come up:"
  cat "$dir/sshd.log" >&2
  return 1
}

settings_start() {
  local masters=$HARNESS_DIR/settings/masters
  settings_start_jump || return 1
  mkdir -p -m 700 "$masters" || return 1
  # The first call becomes the master and stays in the background.
  settings_make controlpersist "ControlMaster auto
ControlPath $masters/%C
ControlPersist 600" || return 1
  settings_make proxyjump "Host vorn-jump
  HostName 127.0.0.1
  Port $SETTINGS_JUMP_PORT
Host vorn-test
  ProxyJump vorn-jump" || return 1
  if [ "$HARNESS_IPV6" = 1 ]; then
    settings_make ipv6 "Host vorn-test
  HostName ::1
  AddressFamily inet6" || return 1
  fi
  settings_make compression "Compression yes" || return 1
  settings_make requesttty "RequestTTY force" || return 1
  settings_make setenv 'SetEnv "VORN_E2E_SET=set by SetEnv"
SendEnv VORN_E2E_SENT' || return 1
}

settings_stop() {
  local socket pid
  [ -n "${HARNESS_DIR:-}" ] || return 0
  # A connection master that ControlPersist keeps: ask it to exit, and end it
  # by its pid should it not.
  for socket in "$HARNESS_DIR"/settings/masters/*; do
    [ -S "$socket" ] || continue
    pid=$("$HARNESS_SSH" -F /dev/null -o ControlPath="$socket" -O check vorn-test 2>&1 |
      sed -n 's/.*(pid=\([0-9]*\)).*/\1/p')
    "$HARNESS_SSH" -F /dev/null -o ControlPath="$socket" -O exit vorn-test >/dev/null 2>&1
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  if [ -n "$SETTINGS_JUMP_PID" ]; then
    kill "$SETTINGS_JUMP_PID" 2>/dev/null
    wait "$SETTINGS_JUMP_PID" 2>/dev/null
    SETTINGS_JUMP_PID=
  fi
}
