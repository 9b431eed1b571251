# Faults for a simulated fleet (fleet_hosts.sh), each host given one class:
#
#   healthy   the command runs and exits with 0
#   refused   nothing listens: the host's sshd is stopped
#   dropped   the packets vanish: an nftables rule drops them (the run must
#             be inside a network namespace of its own, fleet_netns.sh)
#   novornd   the login PATH has no vornd
#   hang      the command never ends (it sleeps; "hang TAG" on the host
#             writes its pid to <host home>/hang.TAG.pid first)
#   lost      the host dies in the middle of the call: the command kills the
#             host's sshd and everything under it, itself included
#   signal    the command is ended by SIGKILL
#
# Every host's command is "report WORD...": it appends a line to <host
# home>/runs, so a test can count the calls that reached the host, and a
# healthy one prints "NAME: up" and its words as [w1][w2]...
#
#   fleet_pick_faults SEED COUNT CLASS=N...  sets fleet_fault[hI] for
#                         h1..hCOUNT: N hosts of each CLASS at places
#                         shuffled by SEED, the others healthy
#   fleet_apply_fault NAME CLASS  makes host NAME faulty that way
#   fleet_repair NAME     makes it healthy again, whatever it was

declare -A fleet_fault=()
fleet_nft=

fleet_pick_faults() {
    local seed=$1 count=$2 entry class n i j k=0 swap
    shift 2
    local -a order=()
    for ((i = 1; i <= count; i++)); do
        order+=("$i")
        fleet_fault[h$i]=healthy
    done
    # bash's RANDOM gives one sequence for one seed.
    RANDOM=$seed
    for ((i = count - 1; i > 0; i--)); do
        j=$((RANDOM % (i + 1)))
        swap=${order[i]} order[i]=${order[j]} order[j]=$swap
    done
    for entry in "$@"; do
        class=${entry%=*} n=${entry#*=}
        for ((i = 0; i < n && k < count; i++, k++)); do fleet_fault[h${order[k]}]=$class; done
    done
}

# The drop rules live in a table of the run's own network namespace.
_fleet_nft_table() {
    [[ -n $fleet_nft ]] && return 0
    fleet_nft=$(PATH=$PATH:/usr/sbin:/sbin command -v nft) || {
        echo "fleet: nft not found (package nftables)" >&2
        return 1
    }
    "$fleet_nft" -f - <<EOF
table inet fleet {
    set dropped { type ipv4_addr; }
    chain input {
        type filter hook input priority 0;
        ip daddr @dropped tcp dport $fleet_port drop
    }
}
EOF
}

_fleet_write_script() {
    local file=$1
    shift
    printf '%s\n' "#!/bin/sh" "$@" >"$file" && chmod 755 "$file"
}

# The commands of one host: report as its class gives it, and hang.
_fleet_install_commands() {
    local name=$1 class=$2 bin
    bin=$(fleet_host_dir "$name")/bin
    _fleet_write_script "$bin/hang" 'echo $$ >"$HOME/hang.$1.pid"' 'exec sleep 300'
    local count='echo x >>"$HOME/runs"'
    case $class in
    hang) _fleet_write_script "$bin/report" "$count" 'exec hang report' ;;
    signal) _fleet_write_script "$bin/report" "$count" 'kill -KILL $$' ;;
    lost)
        # The host's listening sshd and all that descends from it; this
        # command last, since kill stops at its own end.
        _fleet_write_script "$bin/report" "$count" \
            'kill -KILL $(ps -e -o pid=,ppid= | awk -v root="$(cat "$HOME/../sshd.pid")" -v self=$$ '"'"'
                { parent[$1] = $2 }
                END {
                    print root
                    for (p in parent) {
                        q = p
                        while (q in parent && q != root) q = parent[q]
                        if (q == root && p != self) print p
                    }
                    print self
                }'"'"') 2>/dev/null' \
            'sleep 60' ;;
    *) _fleet_write_script "$bin/report" "$count" 'echo "$FLEET_NAME: up"' 'printf "[%s]" "$@"; echo' ;;
    esac
}

fleet_apply_fault() {
    local name=$1 class=$2
    fleet_fault[$name]=$class
    _fleet_install_commands "$name" "$class" || return 1
    case $class in
    refused) fleet_stop_host "$name" ;;
    dropped)
        _fleet_nft_table || return 1
        "$fleet_nft" add element inet fleet dropped "{ $(fleet_address "$name") }"
        ;;
    novornd) rm -f "$(fleet_host_dir "$name")/bin/vornd" ;;
    esac
}

fleet_repair() {
    local name=$1 hostDir
    hostDir=$(fleet_host_dir "$name")
    fleet_fault[$name]=healthy
    _fleet_install_commands "$name" healthy || return 1
    ln -sf "$HARNESS_DIR/bin/vornd" "$hostDir/bin/vornd" || return 1
    if [[ -n $fleet_nft ]]; then
        "$fleet_nft" delete element inet fleet dropped "{ $(fleet_address "$name") }" 2>/dev/null
    fi
    # A stopped or dead sshd is started again.
    if [[ ! -s $hostDir/sshd.pid ]] || ! kill -0 "$(cat "$hostDir/sshd.pid")" 2>/dev/null; then
        fleet_stop_host "$name"
        fleet_start_host "$name" || return 1
    fi
}
