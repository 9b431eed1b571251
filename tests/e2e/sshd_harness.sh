# A throwaway OpenSSH server on loopback for end-to-end runs of vorn and vornd.
# Source it from bash:
#
#   . tests/e2e/sshd_harness.sh
#   trap harness_stop EXIT
#   harness_start BINDIR        # BINDIR holds vornd (and vorn)
#   PATH="$HARNESS_PATH:$PATH" vorn "$HARNESS_HOST" echo hi
#   harness_stop
#
# harness_start exports:
#   HARNESS_DIR          the run's directory (mode 755); everything lives in it
#   HARNESS_HOST         host alias of the server; its login PATH starts with HARNESS_DIR/bin
#   HARNESS_HOST_NOPATH  the same server on a second port whose login PATH lacks vornd:
#                        only HARNESS_DIR/tools, links to the machine's common tools,
#                        so that no vornd the machine has installed is found there
#   HARNESS_HOST_CLOSED  a loopback port that nobody listens on
#   HARNESS_PATH         a directory holding only the ssh wrapper; put it first in PATH
#   HARNESS_SSHD_PID     the server's pid
#   HARNESS_IPV6         1 when the server listens on ::1 as well, else 0
# harness_add_user NAME SHELL  (root only) makes a throwaway user whose home is
#   HARNESS_DIR/home/NAME, with the run's key in ~/.ssh/authorized_keys for servers
#   that read it there; harness_stop deletes it again. Log in as NAME@$HARNESS_HOST.
# harness_make_tools DIR makes DIR hold links to HARNESS_TOOLS, for a PATH that
#   names only directories of the run's own.
# harness_run CMD... runs CMD so that a signal to the script ends the run at once.
# harness_wait_server PID PORT LOG READY_REGEX waits until a server the caller
#   started has logged READY_REGEX and answers on PORT.
# harness_stop runs the functions named in HARNESS_STOP_HOOKS (servers that other
#   libraries start beside this one), ends the server by its pid, deletes the
#   users, removes HARNESS_DIR; calling it twice is harmless.
#
# The server runs as whoever runs the tests, as OpenSSH's own regression suite
# does: keys made for the run, no passwords, no PAM, nothing written outside
# HARNESS_DIR. Extra files given after BINDIR (helpers) are copied beside vornd.

HARNESS_SSHD=${HARNESS_SSHD:-/usr/sbin/sshd}
HARNESS_SSH=${HARNESS_SSH:-/usr/bin/ssh}

HARNESS_STOP_HOOKS=()

harness_log() { printf 'harness: %s\n' "$*" >&2; }

# What a login whose PATH must not reach the machine's vorn or vornd may run.
HARNESS_TOOLS=(sh bash cat echo printf printenv env sleep true false id ls kill ps awk sed grep head tail tr wc
  timeout mkdir rm)

# harness_make_tools DIR: DIR holds a link to each of HARNESS_TOOLS. A PATH
# of such directories finds no vorn or vornd installed on the machine
# (/usr/bin, /usr/local/bin), only what the test put there.
harness_make_tools() {
  local dir=$1 tool path
  mkdir -p -m 755 "$dir" || return 1
  for tool in "${HARNESS_TOOLS[@]}"; do
    if ! path=$(PATH=/usr/bin:/bin type -P "$tool"); then
      harness_log "found no $tool in /usr/bin or /bin"
      return 1
    fi
    ln -sf "$path" "$dir/$tool" || return 1
  done
}

# A loopback TCP port that nothing listens on right now.
harness_free_port() {
  python3 -c 'import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# True once something on 127.0.0.1:$1 greets like an ssh server.
harness_port_answers() {
  python3 - "$1" <<'EOF' 2>/dev/null
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2)
sys.exit(0 if s.recv(4).startswith(b"SSH-") else 1)
EOF
}

# harness_wait_server PID PORT LOG READY_REGEX: true once the server PID has logged
# READY_REGEX (it has bound its port) and PORT greets like an ssh server; false
# when it died first (say the port was taken after it was picked). The limit,
# 10 seconds, only keeps a broken start from hanging the caller.
harness_wait_server() {
  local pid=$1 port=$2 log=$3 ready=$4 i
  for i in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || return 1
    if grep -Eqs -- "$ready" "$log" && harness_port_answers "$port"; then
      kill -0 "$pid" 2>/dev/null && return 0
      return 1
    fi
    sleep 0.05
  done
  return 1
}

# True when this machine has an IPv6 loopback to listen on.
harness_has_ipv6() {
  python3 -c 'import socket
s = socket.socket(socket.AF_INET6); s.bind(("::1", 0)); s.close()' 2>/dev/null
}

harness_write_sshd_config() {
  local dir=$1 port=$2 nopath_port=$3
  {
    printf '%s\n' "Port $port" "Port $nopath_port" "ListenAddress 127.0.0.1"
    [ "${HARNESS_IPV6:-0}" = 1 ] && echo "ListenAddress ::1"
    printf '%s\n' \
      "HostKey $dir/host_ed25519" "PidFile $dir/sshd.pid" \
      "AuthorizedKeysFile $dir/authorized_keys" \
      "StrictModes no" "UsePAM no" "PubkeyAuthentication yes" \
      "PasswordAuthentication no" "KbdInteractiveAuthentication no" "PermitEmptyPasswords no" \
      "PermitUserEnvironment no" "PermitUserRC no" "AcceptEnv VORN_E2E_*" \
      "X11Forwarding no" "AllowTcpForwarding no" "AllowAgentForwarding no" "PermitTunnel no" \
      "PrintMotd no" "PrintLastLog no" "UseDNS no" "Compression yes" \
      "MaxStartups 200:30:400" "MaxSessions 100" "MaxAuthTries 3" "LoginGraceTime 60" \
      "LogLevel VERBOSE"
    [ "$(id -u)" -eq 0 ] && echo "PermitRootLogin prohibit-password"
    # SetEnv takes the first value it meets, so only Match blocks set PATH.
    printf '%s\n' \
      "Match LocalPort $nopath_port" "  SetEnv PATH=$dir/tools" \
      "Match LocalPort $port" "  SetEnv PATH=$dir/bin:/usr/bin:/bin"
  } >"$dir/sshd_config"
}

harness_write_ssh_config() {
  local dir=$1 port=$2 nopath_port=$3 closed_port=$4
  # The first value obtained wins in ssh_config, so the per-host Port comes first.
  cat >"$dir/ssh_config" <<EOF
Host vorn-test
  Port $port
Host vorn-test-nopath
  Port $nopath_port
Host vorn-test-closed
  Port $closed_port
Host vorn-test vorn-test-nopath vorn-test-closed
  HostName 127.0.0.1
  HostKeyAlias vorn-test
  IdentityFile $dir/id_ed25519
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $dir/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  UpdateHostKeys no
  CheckHostIP no
  BatchMode yes
  PreferredAuthentications publickey
  # The default hybrid post-quantum exchange costs ~0.1 s of CPU a connection;
  # the tests make thousands and test nothing about the exchange.
  KexAlgorithms curve25519-sha256
  LogLevel ERROR
  ControlMaster no
  ControlPath none
  ForwardAgent no
  ForwardX11 no
  ConnectTimeout 30
  ServerAliveInterval 0
EOF
}

harness_start() {
  local bindir=$1 helper attempt port nopath_port closed_port i
  shift
  if [ -z "$bindir" ] || [ ! -x "$bindir/vornd" ]; then
    harness_log "usage: harness_start BINDIR [HELPER...]; BINDIR must hold vornd"
    return 1
  fi
  if [ ! -x "$HARNESS_SSHD" ] || [ ! -x "$HARNESS_SSH" ]; then
    harness_log "needs $HARNESS_SSHD and $HARNESS_SSH (packages openssh-server, openssh-client)"
    return 1
  fi

  local tmp=${TMPDIR:-/tmp}
  # Throwaway users must be able to walk down to the run's directory, and
  # tinysshd refuses a home below a directory that others may write to, as /tmp.
  [ "$(id -u)" -ne 0 ] || tmp=/home
  HARNESS_DIR=$(mktemp -d "$tmp/vorn-e2e.XXXXXX") || return 1
  export HARNESS_DIR
  # Throwaway users must reach vornd, the helpers and authorized_keys.
  chmod 755 "$HARNESS_DIR"
  mkdir -m 755 "$HARNESS_DIR/bin" "$HARNESS_DIR/wrap" "$HARNESS_DIR/home"
  harness_make_tools "$HARNESS_DIR/tools" || return 1
  : >"$HARNESS_DIR/users"
  for helper in "$bindir/vornd" "$bindir/vorn" "$@"; do
    [ -e "$helper" ] || continue
    cp "$helper" "$HARNESS_DIR/bin/" && chmod 755 "$HARNESS_DIR/bin/${helper##*/}" || return 1
  done

  ssh-keygen -q -t ed25519 -N '' -C vorn-test-host -f "$HARNESS_DIR/host_ed25519" || return 1
  ssh-keygen -q -t ed25519 -N '' -C vorn-test-user -f "$HARNESS_DIR/id_ed25519" || return 1
  cp "$HARNESS_DIR/id_ed25519.pub" "$HARNESS_DIR/authorized_keys"
  chmod 644 "$HARNESS_DIR/authorized_keys"
  printf 'vorn-test %s\n' "$(cut -d' ' -f1,2 "$HARNESS_DIR/host_ed25519.pub")" >"$HARNESS_DIR/known_hosts"

  # Privilege separation needs its empty directory when the server runs as root.
  # Suites start side by side, so another may make it between the test and the
  # mkdir: only a directory that is still missing afterwards is a failure.
  if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd 2>/dev/null || [ -d /run/sshd ] || { echo "cannot make /run/sshd" >&2; return 1; }
  fi

  printf '#!/bin/sh\nexec %s -F %s/ssh_config "$@"\n' "$HARNESS_SSH" "$HARNESS_DIR" >"$HARNESS_DIR/wrap/ssh"
  chmod 755 "$HARNESS_DIR/wrap/ssh"
  export HARNESS_PATH="$HARNESS_DIR/wrap"
  export HARNESS_HOST=vorn-test HARNESS_HOST_NOPATH=vorn-test-nopath HARNESS_HOST_CLOSED=vorn-test-closed
  HARNESS_IPV6=0
  harness_has_ipv6 && HARNESS_IPV6=1
  export HARNESS_IPV6

  # Ports are free when picked but may be taken before sshd binds them: retry.
  for attempt in 1 2 3 4 5; do
    port=$(harness_free_port) && nopath_port=$(harness_free_port) && closed_port=$(harness_free_port) || return 1
    [ "$port" != "$nopath_port" ] || continue
    harness_write_sshd_config "$HARNESS_DIR" "$port" "$nopath_port"
    harness_write_ssh_config "$HARNESS_DIR" "$port" "$nopath_port" "$closed_port"
    if ! "$HARNESS_SSHD" -t -f "$HARNESS_DIR/sshd_config"; then
      harness_log "sshd rejects its configuration"
      return 1
    fi
    rm -f "$HARNESS_DIR/sshd.log"
    "$HARNESS_SSHD" -D -f "$HARNESS_DIR/sshd_config" -E "$HARNESS_DIR/sshd.log" </dev/null &
    HARNESS_SSHD_PID=$!
    export HARNESS_SSHD_PID
    for i in $(seq 1 100); do
      if ! kill -0 "$HARNESS_SSHD_PID" 2>/dev/null; then break; fi
      # Both ports must be this sshd's: it goes on when it binds only one of them.
      if grep -qs "Bind to port .* failed" "$HARNESS_DIR/sshd.log"; then break; fi
      if grep -qs "listening on 127.0.0.1 port $port\." "$HARNESS_DIR/sshd.log" &&
        grep -q "listening on 127.0.0.1 port $nopath_port\." "$HARNESS_DIR/sshd.log" &&
        harness_port_answers "$port" && harness_port_answers "$nopath_port"; then
        # No trial login: as root it would run root's own shell start-up files.
        harness_log "sshd pid $HARNESS_SSHD_PID on 127.0.0.1 ports $port and $nopath_port, dir $HARNESS_DIR"
        return 0
      fi
      sleep 0.1
    done
    harness_log "sshd did not come up on both ports (attempt $attempt):"
    cat "$HARNESS_DIR/sshd.log" >&2
    harness_end_sshd
  done
  return 1
}

harness_end_sshd() {
  [ -n "${HARNESS_SSHD_PID:-}" ] || return 0
  if kill -0 "$HARNESS_SSHD_PID" 2>/dev/null; then
    kill "$HARNESS_SSHD_PID" 2>/dev/null
    wait "$HARNESS_SSHD_PID" 2>/dev/null
  fi
  HARNESS_SSHD_PID=
}

harness_add_user() {
  local name=$1 shell=$2 home
  if [ "$(id -u)" -ne 0 ]; then
    harness_log "harness_add_user needs root"
    return 1
  fi
  home="$HARNESS_DIR/home/$name"
  # Record the name first, so that harness_stop deletes even a half-made user.
  echo "$name" >>"$HARNESS_DIR/users"
  useradd --no-create-home --home-dir "$home" --shell "$shell" --user-group "$name" || return 1
  # No password, but not locked either: without PAM, sshd refuses a "!" password.
  usermod -p '*' "$name" || return 1
  # Dropbear and tinysshd read ~/.ssh/authorized_keys and refuse it when anyone
  # but its owner may write to it or to a directory on its way.
  mkdir -m 700 "$home" "$home/.ssh" &&
    install -m 600 "$HARNESS_DIR/id_ed25519.pub" "$home/.ssh/authorized_keys" &&
    chown -R "$name:$name" "$home"
}

# The processes a throwaway user still runs were all started by this run.
harness_end_user_processes() {
  local name=$1 pid
  for pid in $(pgrep -u "$name" 2>/dev/null); do
    kill -KILL "$pid" 2>/dev/null
  done
}

# harness_run CMD...: runs CMD in the background and waits for it, so that a
# signal trapped by the script is handled at once, not when CMD ends;
# harness_stop ends a CMD still running by its pid.
harness_run() {
  local status
  # Without job control bash would give a background command /dev/null as
  # input; the explicit <&0 keeps the caller's.
  "$@" <&0 &
  HARNESS_CHILD=$!
  wait "$HARNESS_CHILD"
  status=$?
  HARNESS_CHILD=
  return $status
}

harness_stop() {
  local name hook
  if [ -n "${HARNESS_CHILD:-}" ]; then
    kill "$HARNESS_CHILD" 2>/dev/null
    wait "$HARNESS_CHILD" 2>/dev/null
    HARNESS_CHILD=
  fi
  for hook in "${HARNESS_STOP_HOOKS[@]}"; do
    "$hook"
  done
  harness_end_sshd
  if [ -n "${HARNESS_DIR:-}" ] && [ -d "$HARNESS_DIR" ]; then
    if [ -s "$HARNESS_DIR/users" ]; then
      while read -r name; do
        [ -n "$name" ] || continue
        id "$name" >/dev/null 2>&1 || continue
        harness_end_user_processes "$name"
        userdel -f "$name" >/dev/null 2>&1 || harness_log "could not delete user $name"
      done <"$HARNESS_DIR/users"
    fi
    rm -rf "$HARNESS_DIR"
  fi
  HARNESS_DIR=
}
