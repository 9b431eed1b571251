# A simulated fleet for tests: one throwaway sshd for each host name h1..hN,
# host hI listening on the loopback address 127.0.0.(I+1), all on one port.
# It builds on the end-to-end sshd harness (tests/e2e/sshd_harness.sh): the
# harness makes the keys, the known host, the ssh wrapper and the server
# settings; each fleet host runs those settings on its own address.
#
#   fleet_start BINDIR COUNT  starts the harness for BINDIR (which holds
#                             vornd) and the fleet's servers; put
#                             $HARNESS_PATH first in PATH to reach h1..hN
#   fleet_host_dir NAME       the host's own directory: its bin/ is first in
#                             the remote PATH, its home/ is HOME there, its
#                             sshd.pid holds the pid of its listening sshd
#   fleet_stop_host NAME      ends that host's sshd
#   fleet_start_host NAME     starts it again
#   fleet_client_options OPT... the client's ssh settings for the fleet
#   fleet_stop                ends every fleet sshd and the harness
#
# Each remote session gets PATH=<host dir>/bin:HARNESS_DIR/tools, HOME=<host
# dir>/home and FLEET_NAME=<name>; vornd is <host dir>/bin/vornd, so removing
# that file makes a host without vornd, whatever vornd the machine has
# installed: the tools directory holds links to common tools only
# (harness_make_tools), not to /usr/bin as a whole. FLEET_PORT, when set, is the port of
# every host (in a network namespace of the run's own any port is free).

. "$(dirname "${BASH_SOURCE[0]}")/../e2e/sshd_harness.sh"

fleet_dir=
fleet_port=
declare -A fleet_pids=()

fleet_address() { echo "127.0.0.$((${1#h} + 1))"; }
fleet_host_dir() { echo "$fleet_dir/$1"; }

# A port that is free on the first address; the other loopback addresses
# are used by nobody else in practice, and a clash shows as a failed start.
_fleet_free_port() {
    python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.2", 0))
print(s.getsockname()[1])'
}

# The harness's server settings without its addresses, ports and
# per-port environment, then one host's own.
_fleet_sshd_config() {
    local name=$1 hostDir scratchConfig
    hostDir=$(fleet_host_dir "$name")
    scratchConfig=$(mktemp -d "$fleet_dir/config.XXXXXX")
    harness_write_sshd_config "$scratchConfig" 1 2
    # Written elsewhere so the harness's own file stays; its key paths are
    # then pointed back at the harness's keys.
    sed -e '/^Port /d' -e '/^ListenAddress /d' -e '/^PidFile /d' -e '/^Match /,$d' \
        -e "s|$scratchConfig/|$HARNESS_DIR/|g" "$scratchConfig/sshd_config"
    rm -r "$scratchConfig"
    printf '%s\n' \
        "ListenAddress $(fleet_address "$name"):$fleet_port" \
        "PidFile none" \
        "SetEnv PATH=$hostDir/bin:$HARNESS_DIR/tools HOME=$hostDir/home FLEET_NAME=$name"
    # As a distribution's server has it: tools that copy files (Ansible's
    # modules) use the SFTP subsystem, found by its absolute path.
    if [ -x /usr/lib/openssh/sftp-server ]; then
        echo "Subsystem sftp /usr/lib/openssh/sftp-server"
    fi
}

# The client side: each host's address and port first (the first value ssh
# meets wins), then the harness's settings, shared by the fleet's names.
_fleet_ssh_config() {
    local count=$1 i names=
    for ((i = 1; i <= count; i++)); do
        printf 'Host h%d\n  HostName %s\n  Port %s\n' "$i" "$(fleet_address "h$i")" "$fleet_port"
        names+=" h$i"
    done
    sed -e "s/^Host vorn-test vorn-test-nopath vorn-test-closed\$/&$names/" "$HARNESS_DIR/ssh_config.harness"
}

# Starts one sshd in the foreground of a background job and records its pid.
# As root, sshd wants its privilege separation directory /run/sshd; where
# there is none, it gets one on a tmpfs in a mount namespace of its own.
_fleet_start_sshd() {
    local name=$1 hostDir
    hostDir=$(fleet_host_dir "$name")
    if ((EUID == 0)) && [[ ! -d /run/sshd ]]; then
        unshare --mount --propagation private /bin/sh -c \
            'mount -t tmpfs -o mode=755 fleet /run && mkdir -m 755 /run/sshd && exec "$@"' sh \
            "$HARNESS_SSHD" -D -f "$hostDir/sshd_config" -E "$hostDir/sshd.log" </dev/null &
    else
        "$HARNESS_SSHD" -D -f "$hostDir/sshd_config" -E "$hostDir/sshd.log" </dev/null &
    fi
    fleet_pids[$name]=$!
    echo "$!" >"$hostDir/sshd.pid"
}

# Waits until the host accepts connections, or its sshd has died; a generous
# limit only keeps a broken start from hanging the test.
_fleet_wait_listening() {
    local name=$1 address tries
    address=$(fleet_address "$name")
    for ((tries = 0; tries < 1000; tries++)); do
        kill -0 "${fleet_pids[$name]}" 2>/dev/null || break
        if (exec 3<>"/dev/tcp/$address/$fleet_port") 2>/dev/null; then
            return 0
        fi
        sleep 0.02
    done
    echo "fleet: $name ($address:$fleet_port) did not start:" >&2
    cat "$(fleet_host_dir "$name")/sshd.log" >&2
    return 1
}

fleet_start() {
    local bindir=$1 count=$2 i name hostDir
    harness_start "$bindir" || return 1
    fleet_dir=$HARNESS_DIR/fleet
    mkdir -m 755 "$fleet_dir" || return 1
    fleet_port=${FLEET_PORT:-$(_fleet_free_port)} || return 1
    for ((i = 1; i <= count; i++)); do
        name=h$i
        hostDir=$(fleet_host_dir "$name")
        mkdir -p -m 755 "$hostDir/bin" "$hostDir/home" || return 1
        ln -s "$HARNESS_DIR/bin/vornd" "$hostDir/bin/vornd" || return 1
        _fleet_sshd_config "$name" >"$hostDir/sshd_config"
    done
    "$HARNESS_SSHD" -t -f "$(fleet_host_dir h1)/sshd_config" || return 1
    mv "$HARNESS_DIR/ssh_config" "$HARNESS_DIR/ssh_config.harness"
    _fleet_ssh_config "$count" >"$HARNESS_DIR/ssh_config.fleet"
    cp "$HARNESS_DIR/ssh_config.fleet" "$HARNESS_DIR/ssh_config"
    if ! grep -q "^Host vorn-test .* h$count\$" "$HARNESS_DIR/ssh_config"; then
        echo "fleet: the harness's ssh_config has no shared Host line to extend" >&2
        return 1
    fi
    for ((i = 1; i <= count; i++)); do _fleet_start_sshd "h$i"; done
    for ((i = 1; i <= count; i++)); do _fleet_wait_listening "h$i" || return 1; done
}

# fleet_client_options OPTION...: the ssh client settings of a fleet user
# ("ConnectTimeout 10", "ControlMaster auto", ...), put before every other
# setting so that they win; no OPTION goes back to the harness's settings.
fleet_client_options() {
    {
        if (($# > 0)); then
            echo "Host *"
            printf '  %s\n' "$@"
        fi
        cat "$HARNESS_DIR/ssh_config.fleet"
    } >"$HARNESS_DIR/ssh_config.new" && mv "$HARNESS_DIR/ssh_config.new" "$HARNESS_DIR/ssh_config"
}

fleet_start_host() {
    _fleet_start_sshd "$1" && _fleet_wait_listening "$1"
}

fleet_stop_host() {
    local pid=${fleet_pids[$1]:-}
    [[ -n $pid ]] || return 0
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    unset "fleet_pids[$1]"
    rm -f "$(fleet_host_dir "$1")/sshd.pid"
}

fleet_stop() {
    local name
    for name in "${!fleet_pids[@]}"; do kill -TERM "${fleet_pids[$name]}" 2>/dev/null; done
    for name in "${!fleet_pids[@]}"; do wait "${fleet_pids[$name]}" 2>/dev/null; done
    fleet_pids=()
    harness_stop
}
