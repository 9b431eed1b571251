# A simulated fleet for tests: one throwaway sshd for each host name h1..hN,
# host hI listening on the loopback address 127.0.0.(I+1), all on one port,
# all sharing one host key and one client key made for this run.
#
#   fleet_start DIR COUNT VORND   makes DIR/ssh_config (Host h1..hN) and
#                                 DIR/bin/ssh (ssh with that config only; put
#                                 DIR/bin first in PATH), starts the servers
#   fleet_host_dir NAME           the host's own directory: its bin/ is first
#                                 in the remote PATH, its home/ is HOME there
#   fleet_stop_host NAME          ends that host's sshd
#   fleet_stop                    ends every sshd still running
#
# Each remote session gets PATH=<host dir>/bin:/usr/bin:/bin, HOME=<host
# dir>/home and FLEET_NAME=<name>; <host dir>/bin holds vornd.

fleet_dir=
fleet_port=
declare -A fleet_pids=()

fleet_address() { echo "127.0.0.$((${1#h} + 1))"; }
fleet_host_dir() { echo "$fleet_dir/hosts/$1"; }

# A port that is free on the first address; the other loopback addresses
# are used by nobody else in practice, and a clash shows as a failed start.
_fleet_free_port() {
    python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.2", 0))
print(s.getsockname()[1])'
}

_fleet_keys() {
    ssh-keygen -q -t ed25519 -N '' -C fleet-host -f "$fleet_dir/host_key" &&
        ssh-keygen -q -t ed25519 -N '' -C fleet-client -f "$fleet_dir/client_key" &&
        cp "$fleet_dir/client_key.pub" "$fleet_dir/authorized_keys"
}

# The server settings of one host.
_fleet_sshd_config() {
    local name=$1 hostDir
    hostDir=$(fleet_host_dir "$name")
    cat <<CONFIG
ListenAddress $(fleet_address "$name"):$fleet_port
HostKey $fleet_dir/host_key
AuthorizedKeysFile $fleet_dir/authorized_keys
PidFile none
StrictModes no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
MaxStartups 100
SetEnv PATH=$hostDir/bin:/usr/bin:/bin HOME=$hostDir/home FLEET_NAME=$name
LogLevel ERROR
CONFIG
}

# The client side: every host by name, its key known, nothing asked.
_fleet_ssh_config() {
    local count=$1 i
    for ((i = 1; i <= count; i++)); do
        printf 'Host h%d\n  HostName %s\n' "$i" "$(fleet_address "h$i")"
    done
    cat <<CONFIG
Host *
  Port $fleet_port
  User $(id -un)
  IdentityFile $fleet_dir/client_key
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking yes
  UserKnownHostsFile $fleet_dir/known_hosts
  GlobalKnownHostsFile /dev/null
  UpdateHostKeys no
  ControlMaster no
  ConnectTimeout 30
  LogLevel ERROR
CONFIG
}

# Starts one sshd in the foreground of a background job and records its pid.
# As root, sshd wants its privilege separation directory /run/sshd: it gets
# one on a tmpfs in a mount namespace of its own, so the system's /run is
# never touched.
_fleet_start_sshd() {
    local name=$1 hostDir
    hostDir=$(fleet_host_dir "$name")
    if ((EUID == 0)); then
        unshare --mount --propagation private /bin/sh -c \
            'mount -t tmpfs -o mode=755 fleet /run && mkdir -m 755 /run/sshd && exec "$@"' sh \
            /usr/sbin/sshd -D -f "$hostDir/sshd_config" -E "$hostDir/sshd.log" &
    else
        /usr/sbin/sshd -D -f "$hostDir/sshd_config" -E "$hostDir/sshd.log" &
    fi
    fleet_pids[$name]=$!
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
    fleet_dir=$1
    local count=$2 vornd=$3 i name hostDir
    mkdir -p "$fleet_dir" && fleet_port=$(_fleet_free_port) || return 1
    _fleet_keys || return 1
    for ((i = 1; i <= count; i++)); do
        name=h$i
        hostDir=$(fleet_host_dir "$name")
        mkdir -p "$hostDir/bin" "$hostDir/home" || return 1
        ln -s "$vornd" "$hostDir/bin/vornd"
        _fleet_sshd_config "$name" >"$hostDir/sshd_config"
        printf '[%s]:%s %s\n' "$(fleet_address "$name")" "$fleet_port" \
            "$(cut -d' ' -f1,2 "$fleet_dir/host_key.pub")" >>"$fleet_dir/known_hosts"
    done
    _fleet_ssh_config "$count" >"$fleet_dir/ssh_config"
    mkdir -p "$fleet_dir/bin"
    # -F: this config alone, never the user's ~/.ssh or /etc/ssh.
    printf '#!/bin/sh\nexec /usr/bin/ssh -F %q "$@"\n' "$fleet_dir/ssh_config" >"$fleet_dir/bin/ssh"
    chmod +x "$fleet_dir/bin/ssh"
    for ((i = 1; i <= count; i++)); do _fleet_start_sshd "h$i"; done
    for ((i = 1; i <= count; i++)); do _fleet_wait_listening "h$i" || return 1; done
}

fleet_stop_host() {
    local pid=${fleet_pids[$1]:-}
    [[ -n $pid ]] || return 0
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    unset "fleet_pids[$1]"
}

fleet_stop() {
    local name
    for name in "${!fleet_pids[@]}"; do kill -TERM "${fleet_pids[$name]}" 2>/dev/null; done
    for name in "${!fleet_pids[@]}"; do wait "${fleet_pids[$name]}" 2>/dev/null; done
    fleet_pids=()
}
