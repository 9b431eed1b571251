# A delayed link of the project's own: a far host in a network namespace of
# its own, reached from the run's namespace through a vde hub and a
# wirefilter that delays each direction by half the round trip (this kernel
# has no netem), with OpenSSH's sshd on the far side for a throwaway user.
# Used by the rig test (tests/rig/rig_test.sh) and by scripts/bench.
#
#   . tests/rig/delayed_link.sh
#   rig_enter "$0" "$@"          # first thing: re-runs the script in namespaces of its own (root)
#   rig_start RTT_MS BINDIR      # BINDIR holds vornd; builds the link and the far sshd
#   "$RIG_SSH" "${RIG_FRESH[@]}" "$RIG_HOST" true      # a connection of its own
#   rig_master_start             # a shared connection (ControlMaster) to the far host
#   "$RIG_SSH" "${RIG_SHARED[@]}" "$RIG_HOST" true     # a session over it
#   rig_measure ROUNDS fresh|shared ALTERNATE VORN OUT  # the rig's commands, timed in turn
#   harness_stop                 # ends everything of the rig by its pid, removes its files
#
# The addresses (127.213.0.1 here, 127.213.0.2 on the far side) exist only in
# the rig's own network namespaces; every process the rig starts is ended by
# its pid, and all of them with the process namespace should the script die
# first. rig_start exports RIG_DIR, RIG_HOST (user@host), RIG_SSH, RIG_FRESH
# and RIG_SHARED (ssh's options for each kind of connection), RIG_RTT_MS, and
# RIG_CONNECT_MS, the median TCP connect time measured over the link.

rig_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$rig_here/../fleet/fleet_netns.sh"
. "$rig_here/../e2e/sshd_harness.sh"

RIG_NEAR=127.213.0.1
RIG_FAR=127.213.0.2
RIG_PIDS=()

rig_log() { printf 'rig: %s\n' "$*" >&2; }

# rig_enter SCRIPT ARGS...: the script again, as the first process of new
# network, process and mount namespaces (tests/fleet/fleet_netns.sh).
rig_enter() { fleet_enter_netns "$@"; }

# Both tools come from Debian's vde-switch and vde-wirefilter.
rig_tools() {
  local tool
  for tool in vde_switch wirefilter nsenter ip; do
    command -v "$tool" >/dev/null || { rig_log "needs $tool (scripts/packages.txt: vde-switch, vde-wirefilter)"; return 1; }
  done
}

# rig_ns CMD...: CMD in the far host's network namespace.
rig_ns() { nsenter --net="/proc/$RIG_HOST_NS_PID/ns/net" "$@"; }

# rig_mac LINK: the link's hardware address (this namespace's /sys shows another's).
rig_mac() { ip -o link show dev "$1" | awk '{ for (i = 1; i < NF; i++) if ($i == "link/ether") print $(i + 1) }'; }

rig_link() {
  local half=$1 dir=$RIG_DIR/link i near_mac far_mac
  mkdir -m 700 "$dir" || return 1
  # The far host's namespace lives as long as this process; nothing else runs in it but sshd.
  unshare --net sleep infinity </dev/null &
  RIG_HOST_NS_PID=$!
  RIG_PIDS+=("$RIG_HOST_NS_PID")
  for ((i = 0; i < 100; i++)); do
    [ "$(readlink "/proc/$RIG_HOST_NS_PID/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.01
  done
  [ "$i" -lt 100 ] || { rig_log "the far host's namespace did not appear"; return 1; }
  # The near side: br0 with the address and tap B; the far side's veth, on
  # brh with tap A. Each packet crosses tap A, the hub, the wirefilter and tap B.
  ip link add rig-br0 type bridge &&
    ip link add rig-vn type veth peer name rig-vh &&
    ip link set rig-vh netns "/proc/$RIG_HOST_NS_PID/ns/net" &&
    ip link add rig-brh type bridge &&
    ip tuntap add dev rig-tapa mode tap &&
    ip tuntap add dev rig-tapb mode tap &&
    ip link set rig-vn master rig-brh &&
    ip link set rig-tapa master rig-brh &&
    ip link set rig-tapb master rig-br0 || return 1
  for i in rig-br0 rig-brh rig-vn rig-tapa rig-tapb; do ip link set "$i" up || return 1; done
  # Addresses in the loopback range leave the loopback device only with route_localnet.
  sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.rig-br0.route_localnet=1 &&
    ip addr add "$RIG_NEAR/24" dev rig-br0 || return 1
  rig_ns sh -c "ip link set lo up && ip link set rig-vh up &&
    sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.rig-vh.route_localnet=1 &&
    ip addr add $RIG_FAR/24 dev rig-vh" || return 1
  # Static neighbours: an ARP exchange would add a round trip to some calls.
  near_mac=$(rig_mac rig-br0) far_mac=$(rig_ns bash -c "$(declare -f rig_mac); rig_mac rig-vh") &&
    ip neigh replace "$RIG_FAR" lladdr "$far_mac" dev rig-br0 nud permanent &&
    rig_ns ip neigh replace "$RIG_NEAR" lladdr "$near_mac" dev rig-vh nud permanent || return 1
  vde_switch --daemon --hub --tap rig-tapa --sock "$dir/hub" --pidfile "$dir/hub.pid" </dev/null \
    >"$dir/hub.log" 2>&1 || { rig_log "vde_switch failed: $(cat "$dir/hub.log")"; return 1; }
  for ((i = 0; i < 100; i++)); do [ -s "$dir/hub.pid" ] && [ -S "$dir/hub/ctl" ] && break; sleep 0.01; done
  [ -s "$dir/hub.pid" ] || { rig_log "vde_switch wrote no pid"; return 1; }
  RIG_PIDS+=("$(cat "$dir/hub.pid")")
  wirefilter --daemon --pidfile "$dir/filter.pid" -v "$dir/hub:tap://rig-tapb" -d "$half" </dev/null \
    >"$dir/filter.log" 2>&1 || { rig_log "wirefilter failed: $(cat "$dir/filter.log")"; return 1; }
  for ((i = 0; i < 100; i++)); do [ -s "$dir/filter.pid" ] && break; sleep 0.01; done
  [ -s "$dir/filter.pid" ] || { rig_log "wirefilter wrote no pid"; return 1; }
  RIG_PIDS+=("$(cat "$dir/filter.pid")")
}

# rig_connect_ms PORT COUNT: the median TCP connect time to the far host, in ms.
rig_connect_ms() {
  python3 - "$RIG_FAR" "$1" "$2" <<'EOF'
import socket, statistics, sys, time
times = []
for _ in range(int(sys.argv[3])):
    start = time.monotonic()
    socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=30).close()
    times.append((time.monotonic() - start) * 1e3)
print("%.1f" % statistics.median(times))
EOF
}

# rig_far_sshd: OpenSSH on the far side, with the harness's keys and settings.
rig_far_sshd() {
  local conf=$RIG_DIR/sshd_config log=$RIG_DIR/sshd.log i
  {
    printf '%s\n' "ListenAddress $RIG_FAR:22" "PidFile none" "SetEnv PATH=$HARNESS_DIR/bin:/usr/bin:/bin"
    awk '/^Match / { exit } !/^(Port|ListenAddress|PidFile) /' "$HARNESS_DIR/sshd_config"
  } >"$conf"
  rig_ns "$HARNESS_SSHD" -D -f "$conf" -E "$log" </dev/null &
  RIG_SSHD_PID=$!
  RIG_PIDS+=("$RIG_SSHD_PID")
  for ((i = 0; i < 200; i++)); do
    kill -0 "$RIG_SSHD_PID" 2>/dev/null || break
    if grep -qs "listening on $RIG_FAR port 22\." "$log"; then return 0; fi
    sleep 0.05
  done
  rig_log "the far sshd did not come up: $(tail -3 "$log")"
  return 1
}

# rig_start RTT_MS BINDIR: the link, the far sshd, a throwaway user with /bin/sh.
rig_start() {
  local rtt=$1 bindir=$2
  case $rtt in
    '' | *[!0-9]*) rig_log "the round trip is whole milliseconds, not \"$rtt\""; return 1 ;;
  esac
  [ $((rtt % 2)) -eq 0 ] || { rig_log "the round trip must be even: each direction gets half, in whole ms"; return 1; }
  rig_tools || return 1
  fleet_netns_setup || return 1
  harness_start "$bindir" || return 1
  [[ " ${HARNESS_STOP_HOOKS[*]} " == *" rig_stop "* ]] || HARNESS_STOP_HOOKS+=(rig_stop)
  RIG_DIR=$HARNESS_DIR/rig
  mkdir -m 755 "$RIG_DIR" || return 1
  rig_link $((rtt / 2)) || return 1
  rig_far_sshd || return 1
  local user
  user=vorn-rig-$(printf '%s' "${HARNESS_DIR##*.}" | tr 'A-Z' 'a-z' | tr -dc 'a-z0-9')
  harness_add_user "$user" /bin/sh || return 1
  # The harness's client settings, for the far host's address.
  {
    printf '%s\n' "Host vorn-rig" "  HostName $RIG_FAR" "  Port 22"
    awk 'on && !/^ *HostName / { print } /^Host vorn-test vorn-test-nopath/ { on = 1 }' "$HARNESS_DIR/ssh_config"
  } >"$RIG_DIR/ssh_config"
  export RIG_DIR RIG_RTT_MS=$rtt RIG_HOST=$user@vorn-rig RIG_SSH=$HARNESS_SSH
  RIG_FRESH=(-F "$RIG_DIR/ssh_config")
  RIG_SHARED=(-F "$RIG_DIR/ssh_config" -o ControlMaster=no -o "ControlPath=$RIG_DIR/master")
  RIG_CONNECT_MS=$(rig_connect_ms 22 5) || { rig_log "no TCP connection to the far sshd"; return 1; }
  rig_log "far sshd pid $RIG_SSHD_PID on $RIG_FAR, ${rtt} ms round trip set, TCP connect ${RIG_CONNECT_MS} ms"
}

# rig_master_start: the shared connection, up until rig_master_stop or rig_stop.
rig_master_start() {
  "$RIG_SSH" -F "$RIG_DIR/ssh_config" -o ControlMaster=yes -o "ControlPath=$RIG_DIR/master" \
    -o ControlPersist=yes -f -N "$RIG_HOST" || { rig_log "the connection master did not start"; return 1; }
  RIG_MASTER_PID=$("$RIG_SSH" "${RIG_SHARED[@]}" -O check "$RIG_HOST" 2>&1 | sed -n 's/.*pid=\([0-9]*\).*/\1/p')
  [ -n "$RIG_MASTER_PID" ] || { rig_log "the connection master gave no pid"; return 1; }
  RIG_PIDS+=("$RIG_MASTER_PID")
}

rig_master_stop() {
  [ -n "${RIG_MASTER_PID:-}" ] || return 0
  "$RIG_SSH" "${RIG_SHARED[@]}" -O exit "$RIG_HOST" 2>/dev/null
  RIG_MASTER_PID=
}

# rig_inputs DIR: the rig's inputs and the answers each command must give:
# 1 MiB for cat, and a word too long for the command text (the default
# limit is 9,000 bytes), so that its frame must go on ssh's input.
rig_inputs() {
  local dir=$1
  head -c 1048576 /dev/urandom >"$dir/mib" || return 1
  head -c 20000 /dev/zero | tr '\0' w >"$dir/big-word" || return 1
  { cat "$dir/big-word"; echo; } >"$dir/big-answer"
  : >"$dir/empty"
}

# rig_measure ROUNDS KIND ALTERNATE VORN OUT: the rig's six commands in turn,
# each answer checked by bench_alternate in every round (status 0, the exact
# output, nothing on standard error): vorn and ssh each running true, cat fed
# 1 MiB, and echo of the word too long for the command text. KIND is fresh
# (a connection per call) or shared (sessions over the master).
rig_measure() {
  local rounds=$1 kind=$2 alternate=$3 vorn=$4 out=$5 in=$RIG_DIR/inputs big
  local -a o
  [ -d "$in" ] || { mkdir "$in" && rig_inputs "$in"; } || return 1
  case $kind in
    fresh) o=("${RIG_FRESH[@]}") ;;
    shared) o=("${RIG_SHARED[@]}") ;;
    *) rig_log "no connection kind $kind"; return 1 ;;
  esac
  big=$(cat "$in/big-word")
  # vorn finds the real ssh on PATH, as a user's would, and passes it the same options.
  PATH="${RIG_SSH%/*}:/usr/bin:/bin" "$alternate" "$rounds" \
    vorn_true "0=$in/empty" - "$vorn" "${o[@]}" "$RIG_HOST" true \
    :: ssh_true "0=$in/empty" - "$RIG_SSH" "${o[@]}" "$RIG_HOST" true \
    :: vorn_cat "0=$in/mib" "<$in/mib" "$vorn" -I "${o[@]}" "$RIG_HOST" cat \
    :: ssh_cat "0=$in/mib" "<$in/mib" "$RIG_SSH" "${o[@]}" "$RIG_HOST" cat \
    :: vorn_big "0=$in/big-answer" - "$vorn" "${o[@]}" "$RIG_HOST" echo "$big" \
    :: ssh_big "0=$in/big-answer" - "$RIG_SSH" "${o[@]}" "$RIG_HOST" echo "$big" >"$out"
}

# rig_figure OUT A B: "A_ms B_ms ratio diff_ms" from rig_measure's OUT: the
# medians of A and B in ms, the median over the rounds of A/B and of A-B.
rig_figure() {
  awk -v a="$2" -v b="$3" '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    $1 == a ":rounds" { n = split($0, as, " ") - 1; for (i = 1; i <= n; i++) ta[i] = as[i + 1] }
    $1 == b ":rounds" { split($0, bs, " "); for (i = 1; i <= n; i++) tb[i] = bs[i + 1] }
    END {
      if (!n) exit 1
      for (i = 1; i <= n; i++) { x[i] = ta[i]; y[i] = tb[i]; r[i] = ta[i] / tb[i]; d[i] = ta[i] - tb[i] }
      printf "%.1f %.1f %.3f %.1f\n", median(x, n) * 1e3, median(y, n) * 1e3, median(r, n), median(d, n) * 1e3
    }' "$1"
}

# rig_stop: every process of the rig by its pid, newest first; the links go
# with the namespaces. Called by harness_stop.
rig_stop() {
  local i pid
  rig_master_stop
  for ((i = ${#RIG_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${RIG_PIDS[i]}
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  RIG_PIDS=()
  ip link del rig-br0 2>/dev/null
  ip link del rig-brh 2>/dev/null
  ip link del rig-vn 2>/dev/null
  ip link del rig-tapa 2>/dev/null
  ip link del rig-tapb 2>/dev/null
  return 0
}
