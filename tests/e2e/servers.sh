# Dropbear and tinysshd beside the harness's OpenSSH server, and Dropbear's
# client dbclient behind a wrapper named ssh. Source it from bash after
# sshd_harness.sh, once harness_start has run, as root:
#
#   . tests/e2e/sshd_harness.sh
#   . tests/e2e/servers.sh
#   trap harness_stop EXIT
#   harness_start BINDIR
#   servers_start_dropbear     # exports HARNESS_HOST_DROPBEAR
#   servers_start_tinysshd     # exports HARNESS_HOST_TINYSSHD
#   servers_make_dbclient      # exports HARNESS_PATH_DBCLIENT
#   PATH="$HARNESS_PATH:$PATH" ssh "$name@$HARNESS_HOST_DROPBEAR" vornd <frame
#   PATH="$HARNESS_PATH_DBCLIENT:$PATH" ssh -T "$name@$HARNESS_HOST_TINYSSHD" vornd <frame
#
# or, so that one the machine lacks is left out when VORN_E2E_OPT_OUT names it
# (opt_out.sh) and fails the call otherwise:
#
#   servers_start_all dropbear tinysshd dbclient   # SERVERS_STARTED: the ones there
#   servers_started tinysshd && ...
#
# Both servers run as root, as they are deployed, each on a free loopback port
# with host keys made for the run; harness_stop ends them (and the connections
# they still serve) by pid. The harness's ssh reaches them by their aliases with
# strict host-key checking. They read the users' ~/.ssh/authorized_keys, which
# harness_add_user writes.
#
# Neither server lets a login choose its PATH:
# - Dropbear sets PATH to a built-in value (Debian's: /usr/local/bin:/usr/bin:
#   /bin:/usr/local/games:/usr/games for users, /usr/local/sbin first for root).
#   It runs in a mount namespace of its own where a read-only overlay lays
#   HARNESS_DIR/bin over /usr/local/bin, so its logins find vornd where a user
#   installs it; every other process sees the machine's /usr/local/bin.
# - tinysshd hands on the PATH of its own environment, and /bin:/usr/bin when
#   it has none; it runs with PATH=HARNESS_DIR/bin:/usr/local/bin:/usr/bin:/bin.
#
# Exports:
#   HARNESS_HOST_DROPBEAR  HARNESS_DROPBEAR_PID  HARNESS_DROPBEAR_PORT
#   HARNESS_HOST_TINYSSHD  HARNESS_TINYSSHD_PID  HARNESS_TINYSSHD_PORT (the pid is tcpserver's)
#   HARNESS_PATH_DBCLIENT  a directory holding only an ssh that runs dbclient

SERVERS_DROPBEAR=${SERVERS_DROPBEAR:-/usr/sbin/dropbear}
SERVERS_TINYSSHD=${SERVERS_TINYSSHD:-/usr/sbin/tinysshd}
SERVERS_DBCLIENT=${SERVERS_DBCLIENT:-/usr/bin/dbclient}

. "$(dirname "${BASH_SOURCE[0]}")/opt_out.sh"

servers_log() { printf 'servers: %s\n' "$*" >&2; }

servers_need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    servers_log "$1 needs root: the server runs as root, as it is deployed"
    return 1
  fi
  if [ -z "${HARNESS_DIR:-}" ] || [ ! -d "$HARNESS_DIR" ]; then
    servers_log "$1 needs a started harness (harness_start)"
    return 1
  fi
}

# servers_add_alias ALIAS PORT KEYLINE: the harness's ssh reaches 127.0.0.1:PORT
# as ALIAS and trusts only KEYLINE ("type base64") there. The options are those
# the harness gives its own server's alias, so both clients behave alike.
servers_add_alias() {
  local alias=$1 port=$2 key=$3 options
  options=$(awk '
    /^Host / { inblock = 0; for (i = 2; i <= NF; i++) if ($i == "vorn-test") inblock = 1; next }
    /^Match / { inblock = 0; next }
    inblock && tolower($1) != "port" && tolower($1) != "hostkeyalias" { print }
  ' "$HARNESS_DIR/ssh_config")
  if ! grep -qi '^ *hostname ' <<<"$options"; then
    servers_log "found no options for vorn-test in $HARNESS_DIR/ssh_config"
    return 1
  fi
  printf 'Host %s\n  Port %s\n  HostKeyAlias %s\n%s\n' "$alias" "$port" "$alias" "$options" \
    >>"$HARNESS_DIR/ssh_config"
  printf '%s %s\n' "$alias" "$key" >>"$HARNESS_DIR/known_hosts"
}

# servers_spawn LOG CMD...: starts CMD in the background with only descriptors
# 0 (/dev/null), 1 and 2 (LOG). Neither server closes what it inherits, so the
# script's other descriptors (a test runner's pipes) would reach every session.
servers_spawn() {
  local log=$1
  shift
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      if [ "$fd" -gt 2 ]; then { eval "exec $fd>&-"; } 2>/dev/null; fi
    done
    exec "$@"
  ) </dev/null >"$log" 2>&1 &
  SERVERS_SPAWNED=$!
}

# Ends a server and the connection processes it started, all by pid.
servers_end() {
  local pid=$1 child
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  for child in $(pgrep -P "$pid" 2>/dev/null); do
    kill -KILL "$child" 2>/dev/null
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

servers_stop() {
  servers_end "${HARNESS_DROPBEAR_PID:-}"
  servers_end "${HARNESS_TINYSSHD_PID:-}"
  HARNESS_DROPBEAR_PID= HARNESS_TINYSSHD_PID=
}

servers_hook_stop() {
  local hook
  for hook in "${HARNESS_STOP_HOOKS[@]}"; do
    [ "$hook" != servers_stop ] || return 0
  done
  HARNESS_STOP_HOOKS+=(servers_stop)
}

# servers_start_on_free_port NAME PID_VAR READY_REGEX SPAWN: runs SPAWN PORT
# on a free loopback port until the server logs READY_REGEX into
# HARNESS_DIR/NAME/log and answers there, retrying on a port taken between
# its pick and the bind. PID_VAR holds the server's pid all along, so that
# harness_stop ends it even while it starts; SERVERS_PORT is its port.
servers_start_on_free_port() {
  local name=$1 pidVar=$2 ready=$3 spawn=$4 log=$HARNESS_DIR/$1/log attempt port
  for attempt in 1 2 3 4 5; do
    port=$(harness_free_port) || return 1
    "$spawn" "$port"
    printf -v "$pidVar" '%s' "$SERVERS_SPAWNED"
    if harness_wait_server "$SERVERS_SPAWNED" "$port" "$log" "$ready"; then
      SERVERS_PORT=$port
      return 0
    fi
    servers_log "$name did not come up on port $port (attempt $attempt):"
    cat "$log" >&2
    servers_end "$SERVERS_SPAWNED"
    printf -v "$pidVar" '%s' ''
  done
  return 1
}

# servers_missing NAME: what the machine lacks to run server NAME (dropbear,
# tinysshd) or the client dbclient, one line; nothing when it has it all.
servers_missing() {
  case $1 in
    dropbear)
      [ -x "$SERVERS_DROPBEAR" ] && command -v dropbearkey >/dev/null && command -v unshare >/dev/null ||
        echo "needs $SERVERS_DROPBEAR, dropbearkey (package dropbear-bin) and unshare (util-linux)" ;;
    tinysshd)
      [ -x "$SERVERS_TINYSSHD" ] && command -v tcpserver >/dev/null && command -v tinysshd-makekey >/dev/null ||
        echo "needs $SERVERS_TINYSSHD, tinysshd-makekey (package tinysshd) and tcpserver (package ucspi-tcp)" ;;
    dbclient)
      [ -x "$SERVERS_DBCLIENT" ] && command -v dropbearconvert >/dev/null ||
        echo "needs $SERVERS_DBCLIENT and dropbearconvert (package dropbear-bin)" ;;
  esac
}

# servers_start NAME READY_REGEX: the one start of every server here. Makes
# HARNESS_DIR/NAME, its host key (servers_prepare_NAME DIR prints the public
# key as "type base64"), starts servers_spawn_NAME PORT on a free port until it
# logs READY_REGEX, and exports HARNESS_HOST_<NAME>=vorn-test-NAME,
# HARNESS_<NAME>_PID and HARNESS_<NAME>_PORT.
servers_start() {
  local name=$1 ready=$2 upper=${1^^} dir=$HARNESS_DIR/$1 missing key pidVar=HARNESS_${1^^}_PID
  servers_need_root "servers_start_$name" || return 1
  missing=$(servers_missing "$name")
  if [ -n "$missing" ]; then
    servers_log "$name $missing"
    return 1
  fi
  mkdir -m 755 "$dir" || return 1
  key=$("servers_prepare_$name" "$dir") && [ -n "$key" ] || return 1
  servers_hook_stop
  servers_start_on_free_port "$name" "$pidVar" "$ready" "servers_spawn_$name" || return 1
  export "$pidVar" "HARNESS_${upper}_PORT=$SERVERS_PORT" "HARNESS_HOST_${upper}=vorn-test-$name"
  servers_add_alias "vorn-test-$name" "$SERVERS_PORT" "$key" || return 1
  servers_refresh_dbclient || return 1
  harness_log "$name pid ${!pidVar} on 127.0.0.1 port $SERVERS_PORT"
}

servers_start_dropbear() { servers_start dropbear 'Not backgrounding'; }

# servers_start_all NAME...: starts each server (dropbear, tinysshd) or makes
# the client (dbclient) named, in that order; one the machine lacks fails the
# call unless VORN_E2E_OPT_OUT leaves it out (opt_out.sh, which tells). Fills
# SERVERS_STARTED with the names that are there.
servers_start_all() {
  local name missing
  SERVERS_STARTED=()
  for name in "$@"; do
    missing=$(servers_missing "$name")
    if [ -n "$missing" ]; then
      e2e_leave_out "$name" "$missing" || return 1
      continue
    fi
    if [ "$name" = dbclient ]; then
      servers_make_dbclient || return 1
    else
      "servers_start_$name" || return 1
    fi
    SERVERS_STARTED+=("$name")
  done
}

# servers_host NAME: the alias by which the harness's ssh reaches the server
# NAME (sshd, dropbear or tinysshd).
servers_host() {
  case $1 in
    sshd) echo "$HARNESS_HOST" ;;
    dropbear) echo "$HARNESS_HOST_DROPBEAR" ;;
    tinysshd) echo "$HARNESS_HOST_TINYSSHD" ;;
  esac
}

# servers_started NAME...: true when servers_start_all got every NAME going.
servers_started() {
  local name
  for name in "$@"; do
    [[ " ${SERVERS_STARTED[*]:-} " == *" $name "* ]] || return 1
  done
}

# servers_prepare_dropbear DIR: its host key, and its own /etc/shells:
# Dropbear refuses a login whose shell /etc/shells does not list, and its
# copy, bound over that file, can list more (servers_allow_shell).
servers_prepare_dropbear() {
  local dir=$1
  dropbearkey -t ed25519 -f "$dir/host_ed25519" >/dev/null 2>&1 || return 1
  cp /etc/shells "$dir/shells" || return 1
  dropbearkey -y -f "$dir/host_ed25519" | awk '$1 == "ssh-ed25519" { print $1, $2 }'
}

# servers_spawn_dropbear PORT: Dropbear in a mount namespace of its own, where
# HARNESS_DIR/bin lies over /usr/local/bin and its /etc/shells is the run's.
# -P keeps the pid file in the run's directory (its default is /run).
servers_spawn_dropbear() {
  local dir=$HARNESS_DIR/dropbear
  servers_spawn "$dir/log" unshare --mount --propagation private /bin/sh -c '
    mount -t overlay -o "ro,lowerdir=$1:/usr/local/bin" vorn-bin /usr/local/bin || exit 1
    mount --bind "$2" /etc/shells || exit 1
    shift 2
    exec "$@"' sh "$HARNESS_DIR/bin" "$dir/shells" \
    "$SERVERS_DROPBEAR" -F -E -s -p "127.0.0.1:$1" -r "$dir/host_ed25519" -P "$dir/dropbear.pid"
}

# servers_allow_shell PATH: Dropbear accepts logins with that shell, as it
# would on a host whose /etc/shells lists it; the machine's file is unchanged.
servers_allow_shell() {
  local shells=$HARNESS_DIR/dropbear/shells
  [ -f "$shells" ] || return 0
  grep -qxF -- "$1" "$shells" || printf '%s\n' "$1" >>"$shells"
}

# tinysshd keeps its public key as 32 raw bytes; ssh wants the wire form.
servers_tinysshd_key() {
  python3 - "$1" <<'EOF'
import base64, struct, sys
key = open(sys.argv[1], "rb").read()
kind = b"ssh-ed25519"
blob = struct.pack(">I", len(kind)) + kind + struct.pack(">I", len(key)) + key
print("ssh-ed25519", base64.b64encode(blob).decode())
EOF
}

# tinysshd under tcpserver: the pid is tcpserver's.
servers_start_tinysshd() { servers_start tinysshd '^tcpserver: status: '; }

servers_prepare_tinysshd() {
  tinysshd-makekey -q "$1/keys" && servers_tinysshd_key "$1/keys/ed25519.pk"
}

# servers_spawn_tinysshd PORT: tinysshd under tcpserver, with the PATH its
# sessions get. -c: the harness's tests make many connections at once
# (tcpserver's default is 40). tinysshd, unlike sshd and Dropbear, hands its
# sessions the signal dispositions it got: a suite started in the background
# of a shell without job control has SIGINT and SIGQUIT ignored, and a remote
# command would then outlive the Ctrl-C the terminal tests send it.
servers_spawn_tinysshd() {
  local dir=$HARNESS_DIR/tinysshd
  servers_spawn "$dir/log" env -i --default-signal=INT,QUIT PATH="$HARNESS_DIR/bin:/usr/local/bin:/usr/bin:/bin" \
    tcpserver -v -HRDl0 -c 400 127.0.0.1 "$1" "$SERVERS_TINYSSHD" -v "$dir/keys"
}

# dbclient reads no ssh_config and takes a known host by name alone, whatever
# the port, so each alias gets a home of its own: HOME/.ssh/known_hosts holds
# that server's key for 127.0.0.1, and a file "target" the address to use.
servers_refresh_dbclient() {
  local base=$HARNESS_DIR/dbclient alias conf hostname port keyalias key
  [ -d "$base" ] || return 0
  for alias in "$HARNESS_HOST" "$HARNESS_HOST_NOPATH" "$HARNESS_HOST_CLOSED" \
    ${HARNESS_HOST_DROPBEAR:+"$HARNESS_HOST_DROPBEAR"} ${HARNESS_HOST_TINYSSHD:+"$HARNESS_HOST_TINYSSHD"}; do
    conf=$("$HARNESS_SSH" -F "$HARNESS_DIR/ssh_config" -G "$alias") || return 1
    hostname=$(awk '$1 == "hostname" { print $2 }' <<<"$conf")
    port=$(awk '$1 == "port" { print $2 }' <<<"$conf")
    keyalias=$(awk '$1 == "hostkeyalias" { print $2 }' <<<"$conf")
    key=$(awk -v a="${keyalias:-$alias}" '$1 == a { print $2, $3 }' "$HARNESS_DIR/known_hosts")
    mkdir -p -m 700 "$base/hosts/$alias/.ssh" || return 1
    printf '%s %s\n' "$hostname" "$key" >"$base/hosts/$alias/.ssh/known_hosts"
    printf '%s/%s\n' "$hostname" "$port" >"$base/hosts/$alias/target"
  done
}

servers_make_dbclient() {
  local base=$HARNESS_DIR/dbclient
  if [ -z "${HARNESS_DIR:-}" ] || [ ! -d "$HARNESS_DIR" ]; then
    servers_log "servers_make_dbclient needs a started harness (harness_start)"
    return 1
  fi
  local missing
  missing=$(servers_missing dbclient)
  if [ -n "$missing" ]; then
    servers_log "dbclient $missing"
    return 1
  fi
  [ ! -d "$base" ] || return 0
  mkdir -m 755 "$base" "$base/wrap" && mkdir -m 700 "$base/hosts" "$base/hosts/none" || return 1
  dropbearconvert openssh dropbear "$HARNESS_DIR/id_ed25519" "$base/id_ed25519" >/dev/null 2>&1 || {
    servers_log "dropbearconvert could not convert $HARNESS_DIR/id_ed25519"
    return 1
  }
  servers_refresh_dbclient || return 1
  # The first word that is no option (nor an option's value) is the host; an
  # alias of the run becomes its address, one word for one word, and every other
  # word goes on unchanged.
  cat >"$base/wrap/ssh" <<EOF
#!/bin/bash
base=$base
dbclient=$SERVERS_DBCLIENT
EOF
  cat >>"$base/wrap/ssh" <<'EOF'
args=() home=$base/hosts/none value= found=
for word in "$@"; do
  # vorn pins nothing for a dbclient it finds under its own name, a link
  # named ssh included; this wrapper stands in for such a one under another
  # name, so it drops what vorn gives only an ssh that reads an ssh config.
  case $word in
    -oForkAfterAuthentication=no|-oSessionType=default|-oStdinNull=no|-oRemoteCommand=none|-oPermitLocalCommand=no|-oClearAllForwardings=yes)
      [ -z "$found" ] && continue ;;
  esac
  if [ -n "$value" ]; then
    value=
  elif [ -z "$found" ] && [ "${word:0:1}" = - ] && [ "$word" != - ]; then
    rest=${word:1}
    while [ -n "$rest" ]; do
      case ${rest:0:1} in
        [plLRWKIBJcmbio]) [ -n "${rest:1}" ] || value=1; break ;;
      esac
      rest=${rest:1}
    done
  elif [ -z "$found" ]; then
    found=1
    user= host=$word
    case $word in *@*) user=${word%@*}@ host=${word##*@} ;; esac
    if [ -n "$host" ] && [[ $host != */* ]] && [ -f "$base/hosts/$host/target" ]; then
      home=$base/hosts/$host
      read -r target <"$home/target"
      word=$user$target
    fi
  fi
  args+=("$word")
done
unset SSH_AUTH_SOCK DROPBEAR_PASSWORD SSH_ASKPASS SSH_ASKPASS_ALWAYS
# Installed as ssh, it names itself so in its messages.
HOME=$home exec -a ssh "$dbclient" -i "$base/id_ed25519" "${args[@]}"
EOF
  chmod 755 "$base/wrap/ssh"
  export HARNESS_PATH_DBCLIENT=$base/wrap
}

# servers_with_logins SHELL...: every server and a user per login shell, as
# the scripts that go through all of them start. As root: Dropbear and
# tinysshd beside sshd, one throwaway user per SHELL (e2e_make_logins), each
# shell accepted by Dropbear. Not as root: sshd and the caller's own login,
# when VORN_E2E_OPT_OUT names root. Sets SERVERS (sshd and those started) and
# E2E_LOGINS.
servers_with_logins() {
  local login user
  SERVERS=(sshd)
  if [ "$(id -u)" -eq 0 ]; then
    servers_start_all dropbear tinysshd || return 1
    SERVERS+=("${SERVERS_STARTED[@]}")
  else
    e2e_leave_out root "Dropbear, tinysshd and a user per login shell need root; OpenSSH's sshd alone" || return 1
  fi
  e2e_make_logins "$@" || return 1
  for login in "${E2E_LOGINS[@]}"; do
    user=${login#* } user=${user%@*}
    [ "$user" = "${login#* }" ] || servers_allow_shell "$(getent passwd "$user" | cut -d: -f7)"
  done
}
