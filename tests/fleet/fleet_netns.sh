# Runs a fleet script inside namespaces of its own: a network namespace (so
# the fleet's addresses, ports and firewall rules are the run's alone), a
# process namespace (so every process of the run ends with it, and a look at
# /proc sees only the run's own), and a mount namespace (for /run/sshd).
#
#   . tests/fleet/fleet_netns.sh
#   fleet_enter_netns "$0" "$@"   # first thing: re-runs the script inside
#
# Inside, lo is up, so all of 127.0.0.0/8 answers, and every port is free.
# Creating the namespaces needs root; without it the script fails, unless
# VORN_E2E_OPT_OUT names "root" (tests/e2e/opt_out.sh): then it exits with
# 77 (ctest's skip code set by the caller), saying what it left out.

. "$(dirname "${BASH_SOURCE[0]}")/../e2e/opt_out.sh"

fleet_enter_netns() {
    local script=$1
    shift
    if [[ ${FLEET_NETNS:-} == "$$" ]]; then
        return 0
    fi
    if [[ -z ${FLEET_NETNS:-} ]]; then
        e2e_root_or_skip "the fleet runs in network namespaces of its own, which needs root"
        # --kill-child: when unshare is ended (a test's time limit), the
        # namespace's first process dies, and with it every process inside.
        exec unshare --net --pid --fork --mount --mount-proc --propagation private --kill-child \
            /bin/bash -c 'export FLEET_NETNS=$$; exec /bin/bash "$@"' fleet "$script" "$@"
    fi
    echo "fleet: FLEET_NETNS is set but this is not the namespace's first process" >&2
    exit 1
}

# Set up once inside: the loopback device, and sshd's privilege separation
# directory on a tmpfs of this mount namespace when the machine has none.
fleet_netns_setup() {
    ip link set lo up || return 1
    if [[ ! -d /run/sshd ]]; then
        mount -t tmpfs -o mode=755 fleet-run /run && mkdir -m 755 /run/sshd || return 1
    fi
}
