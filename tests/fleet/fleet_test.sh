#!/bin/bash
# Fans one vorn command out over a simulated fleet of 50 hosts with GNU
# parallel, as docs/fleet.md shows, with faults at seeded places: hosts where
# nothing listens, where the packets vanish, without vornd, whose command
# hangs, that die in the middle of the call, whose command is killed by a
# signal. Checks every host's tagged output and its status in the job log,
# the list of failed hosts, the time the run takes against its limits, that
# nothing runs on afterwards, what a killed call leaves running on the host
# and the recipe that bounds it, --resume-failed, connection sharing, and
# the xargs fallback; then vorn --install onto every host, none with vornd on
# its login PATH, and plain calls that find what it installed. The whole run
# is inside namespaces of its own.
# Usage: fleet_test.sh VORN VORND
# FLEET_SEED=N picks other fault places; FLEET_HOSTS, FLEET_FAULTS ("refused=3
# dropped=3 ..."), FLEET_CONNECT_TIMEOUT and FLEET_HOST_TIMEOUT other sizes.
# Without the last two, the time limits come from a measured burst of
# handshakes, one to every host at once, so that a slow or busy machine
# (2 processors, other work) gets limits that its handshakes fit in.
set -u
shopt -s extglob
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fleet_netns.sh"
fleet_enter_netns "$here/fleet_test.sh" "$@"
fleet_netns_setup || exit 1
vorn=$1 vornd=$2
. "$here/../packaging/checks.sh"
. "$here/fleet_hosts.sh"
. "$here/fleet_faults.sh"

# Small limits keep the test short; scripts/fleet-bench runs it at a fleet's
# sizes through these variables.
hostCount=${FLEET_HOSTS:-50}
seed=${FLEET_SEED:-13}
read -r -a faultMix <<<"${FLEET_FAULTS:-refused=3 dropped=3 novornd=2 hang=2 lost=2 signal=2}"
# The words every host gets: blanks, quotes and what a shell would expand.
words=('two words' '$HOME' "it's" '*' '`id`;|&<>' 'a\b' '"q"')
# The same words as the job log shows them, quoted by parallel.
loggedWords=$(cat <<'EOF'
'two words' '$HOME' 'it'"'"'s' '*' '`id`;|&<>' 'a\b' '"q"'
EOF
)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-fleet.XXXXXX")
trap 'fleet_stop; rm -rf -- "$scratch"' EXIT
export FLEET_PORT=22
fleet_start "$(dirname "$vornd")" "$hostCount" || exit 1
mkdir "$scratch/client"
ln -s "$vorn" "$scratch/client/vorn"
export PATH=$HARNESS_PATH:$scratch/client:/usr/bin:/bin
# The client side's commands are marked, so that whatever of them runs on can
# be found; servers started again later must not inherit the mark. (env, not
# a function: a function's redirections would also catch the shell's own
# notices about the servers that the faults kill.)
client=(env "FLEET_CLIENT_SIDE=$scratch")
seq -f 'h%g' "$hostCount" >"$scratch/hosts.txt"
# --- The time limits. A burst of calls, one to every host at once while all
# are healthy, as the fan-out starts them; the slower of two bursts is the
# measure. A host's connection (TCP and the server's greeting, which
# ConnectTimeout bounds) takes less than its whole call; a call of the
# fan-out less than the burst. So the limits, at least the small ones that
# keep a fast machine's run short: ConnectTimeout the burst and a second;
# the per-host limit that and twice the burst more, so that a host whose
# packets vanish is still ended by ssh's own timeout; the recipe's limit
# twice the burst beyond the remote command's second.
fleet_client_options "ConnectTimeout 60" "BatchMode yes"
handshakeBurst() {
    local i start pids=() failed=0
    start=$(date +%s.%N)
    for ((i = 1; i <= hostCount; i++)); do
        "${client[@]}" ssh "h$i" true </dev/null &
        pids+=($!)
    done
    for i in "${pids[@]}"; do wait "$i" || failed=$((failed + 1)); done
    awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }'
    return $((failed != 0))
}
burst=0
for run in 1 2; do
    if ! seconds=$(handshakeBurst); then
        echo "fleet: a call of the handshake burst failed while every host was healthy" >&2
        exit 1
    fi
    burst=$(awk -v a="$burst" -v b="$seconds" 'BEGIN { print (b > a ? b : a) }')
done
limit() { awk "BEGIN { b = $burst; x = $1; m = $2; x = int(x + 0.999); print (x < m ? m : x) }"; }
connectTimeout=${FLEET_CONNECT_TIMEOUT:-$(limit 'b + 1' 2)}
hostTimeout=${FLEET_HOST_TIMEOUT:-$(limit "$connectTimeout + 2 * b" 6)}
recipeTimeout=$(limit '1 + 2 * b' 3) remoteBelow=1
remoteAbove=$((recipeTimeout + 3))
echo "figure: $hostCount calls at once took $burst s; limits: ConnectTimeout $connectTimeout," \
    "--timeout $hostTimeout, the recipe's --timeout $recipeTimeout with timeout $remoteBelow and $remoteAbove"

# A fleet user's settings; LogLevel INFO is ssh's default, which shows why a
# connection ended.
fleetOptions=("ConnectTimeout $connectTimeout" "ServerAliveInterval 5" "ServerAliveCountMax 3" "BatchMode yes"
    "LogLevel INFO")
fleet_client_options "${fleetOptions[@]}"

fleet_pick_faults "$seed" "$hostCount" "${faultMix[@]}"
applyFaults() {
    local i
    for ((i = 1; i <= hostCount; i++)); do fleet_apply_fault "h$i" "${fleet_fault[h$i]}" || return 1; done
}
applyFaults || exit 1
declare -A class=() initial=()
for ((i = 1; i <= hostCount; i++)); do class[h$i]=${fleet_fault[h$i]} initial[h$i]=${fleet_fault[h$i]}; done
faultyHosts=$(for ((i = 1; i <= hostCount; i++)); do [[ ${class[h$i]} == healthy ]] || echo "h$i"; done)
echo "seed $seed, faulty hosts:" $(for h in $faultyHosts; do printf '%s=%s ' "$h" "${class[$h]}"; done)
faultyCount=$(wc -l <<<"$faultyHosts")

# The local processes still running, one a line: anything with the client
# side's mark but this script itself. ssh's masters overwrite their
# environment with their title, which names the control socket in $scratch.
clientLeftovers() {
    local proc pid
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
        if grep -qsF "FLEET_CLIENT_SIDE=$scratch" "$proc/environ" || grep -qsF "$scratch" "$proc/cmdline"; then
            echo "$pid: $(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null)"
        fi
    done
}

# Nothing may run on: what parallel has ended may take a moment to go (an
# ssh that has its SIGTERM), so the look is repeated for a bounded time.
settledLeftovers() {
    local tries left
    for ((tries = 0; tries < 50; tries++)); do
        left=$(clientLeftovers)
        [[ -z $left ]] && break
        sleep 0.1
    done
    echo "$left"
}

# The remote commands that hang.TAG.pid files of the hang hosts name and
# that still run; ended here, since the test started them.
declare -A remoteAlive=()
checkRemoteHangs() {
    local tag=$1 host pidFile pid
    remoteAlive=()
    for host in $faultyHosts; do
        pidFile=$(fleet_host_dir "$host")/home/hang.$tag.pid
        [[ -s $pidFile ]] || continue
        pid=$(cat "$pidFile")
        if [[ $(tr "\0" " " 2>/dev/null <"/proc/$pid/cmdline") == "sleep 300 " ]]; then
            remoteAlive[$host]=$pid
        fi
    done
}
endRemoteHangs() {
    local host pid
    for host in $faultyHosts; do
        for pidFile in "$(fleet_host_dir "$host")"/home/hang.*.pid; do
            [[ -s $pidFile ]] || continue
            pid=$(cat "$pidFile")
            [[ $(tr "\0" " " 2>/dev/null <"/proc/$pid/cmdline") == "sleep 300 " ]] && kill -TERM "$pid"
            rm -f "$pidFile"
        done
    done
}

expectedHealthy() {
    printf '%s\t%s: up\n' "$1" "$1"
    printf '%s\t' "$1"
    printf '[%s]' "${words[@]}"
    echo
}

# What each class gives: Exitval, Signal, and a pattern of the host's
# tagged error output (ssh's own lines end with CR, after which parallel
# starts a new tagged line).
declare -A wantStatus=([healthy]=0 [refused]=255 [dropped]=255 [novornd]=127 [hang]=-1 [lost]=255
    [signal]=255)
declare -A wantSignal=([hang]=15)
errPattern() {
    local host=$1 address
    # With connection sharing the master sees the connection end, and its
    # error output is /dev/null: the call ends with 255 and no word.
    [[ ${sharing:-} == yes && ${class[$host]} == lost ]] && return 0
    address=$(fleet_address "$host")
    case ${class[$host]} in
    refused) printf '%s\n' "$host	ssh: connect to host $address port 22: Connection refused"$'\r'"$host	" ;;
    dropped) printf '%s\n' "$host	ssh: connect to host $address port 22: Connection timed out"$'\r'"$host	" ;;
    novornd) printf '%s\n' "$host	vornd: not installed on this host (no vornd on the login PATH or in ~/.local/lib/vorn): vorn --install -- HOST puts one there, or call with --no-vornd" ;;
    lost) printf '%s\n' "$host	@(Connection to $address closed by remote host.|Connection reset by $address port 22)"$'\r'"$host	" ;;
    esac
}

# Checks one run's output, error output and job log against the classes;
# RUN names it, JOBLOG holds the lines of this run only.
checkRun() {
    local run=$1 out=$2 err=$3 joblog=$4 hosts=$5 host seq runtime status sig command want got
    local -A exitval=() signal=() time=()
    # Output: each host's lines together, in the order the hosts ended.
    got=$(awk -F'\t' '$1 != last { if (seen[$1]++) print "host " $1 " split"; last = $1 }' "$out")
    expect_eq "$run: each host's output lines together" "" "$got"
    want=
    for host in $hosts; do
        [[ ${class[$host]} == healthy ]] && want+=$(expectedHealthy "$host")$'\n'
    done
    expect_eq "$run: tagged output of the healthy hosts" "$want" \
        "$(sort -s -t$'\t' -k1,1V "$out")"$'\n'
    for host in $hosts; do
        got=$(grep -a "^$host	" "$err")
        want=$(errPattern "$host")
        # shellcheck disable=SC2053
        [[ $got == $want ]] || expect_eq "$run: error output of $host (${class[$host]})" "$want" "$got"
    done
    got=$(grep -av -E "^h[0-9]+	" "$err" | grep -v -E '^parallel: Warning: (This job was killed because it timed out:|vorn -- h[0-9]+ report )')
    expect_eq "$run: no other error output" "" "$got"
    while IFS=$'\t' read -r seq _ _ runtime _ _ status sig command; do
        host=h$seq
        exitval[$host]=$status signal[$host]=$sig time[$host]=$runtime
        expect_eq "$run: job $seq runs the command for $host" \
            "vorn -- $host report $loggedWords" "$command"
    done <"$joblog"
    for host in $hosts; do
        expect_eq "$run: status of $host (${class[$host]})" "${wantStatus[${class[$host]}]}" \
            "${exitval[$host]:-missing}"
        expect_eq "$run: signal of $host (${class[$host]})" "${wantSignal[${class[$host]}]:-0}" \
            "${signal[$host]:-missing}"
        # A host whose packets vanish is ended by ssh's own connect timeout,
        # not by parallel's.
        if [[ ${class[$host]} == dropped ]]; then
            expect_true "$run: $host waited for the connect timeout (${time[$host]} s)" \
                awk -v t="${time[$host]:-0}" -v c="$connectTimeout" -v h="$hostTimeout" \
                'BEGIN { exit !(t >= c - 0.1 && t < h) }'
        fi
    done
    expect_eq "$run: job log lines" "$(wc -w <<<"$hosts")" "${#exitval[@]}"
}

# The failed hosts, collected from the job log as docs/fleet.md does it.
failedHosts() {
    awk -F'\t' 'NR > 1 { bad[$1] = ($7 != 0 || $8 != 0) } END { for (s in bad) if (bad[s]) print s }' \
        "$1" | sort -n | while read -r seq; do sed -n "${seq}p" "$scratch/hosts.txt"; done
}
# Each host's count of calls that reached it.
runCounts() {
    local i
    for ((i = 1; i <= hostCount; i++)); do
        printf 'h%d=%s ' "$i" "$({ wc -l <"$(fleet_host_dir "h$i")/home/runs"; } 2>/dev/null || echo 0)"
    done
}
resetRunCounts() { rm -f "$(fleet_host_dir h1)"/../h*/home/runs; }

fanOut() {
    "${client[@]}" parallel --will-cite -q --tag -j 64 --timeout "$hostTimeout" --joblog "$scratch/joblog" "$@" \
        vorn -- {} report "${words[@]}" :::: "$scratch/hosts.txt" >"$scratch/out.txt" 2>"$scratch/err.txt"
}

# --- The run, as documented.
start=$(date +%s.%N)
fanOut
parallelStatus=$?
wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
expect_eq "leftovers of the run on the local side" "" "$(settledLeftovers)"
expect_eq "parallel's status counts the failed hosts" "$faultyCount" "$parallelStatus"
tail -n +2 "$scratch/joblog" >"$scratch/joblog.run"
checkRun "run" "$scratch/out.txt" "$scratch/err.txt" "$scratch/joblog.run" "$(cat "$scratch/hosts.txt")"
expect_eq "failed hosts from the job log" "$faultyHosts" "$(failedHosts "$scratch/joblog")"
# The limit is the per-host timeout; the margin is wide, since only a host
# that is never ended (a connect that hangs on, a kill that misses) matters.
expect_true "the run ends within its limit ($wall s against $hostTimeout s)" \
    awk -v w="$wall" -v h="$hostTimeout" 'BEGIN { exit !(w < h + 30) }'
slowest=$(for host in $(cat "$scratch/hosts.txt"); do
    [[ ${class[$host]} == healthy ]] && awk -F'\t' -v s="${host#h}" '$1 == s { print $4 + 0 }' "$scratch/joblog.run"
done | sort -g | tail -n 1)
echo "figure: fleet of $hostCount hosts, $faultyCount faulty, -j 64 --timeout $hostTimeout: wall $wall s," \
    "slowest healthy host $slowest s"

# What parallel's kill leaves on the host: nothing, once vornd has seen the
# connection go; the wait is bounded, well past that.
for ((tries = 0; tries < 200; tries++)); do
    checkRemoteHangs report
    ((${#remoteAlive[@]} == 0)) && break
    sleep 0.1
done
expect_eq "commands left running after the local side was ended" "" "${!remoteAlive[*]}"
endRemoteHangs

# --- The recipe that bounds the remote side: timeout(1) on the host. Below
# the local limit it ends the command itself (status 124); above it, it
# still ends the command that parallel's kill left running. Plain ssh, for
# comparison, leaves the command running just as a plain vorn call does.
hangHosts=$(for host in $faultyHosts; do [[ ${class[$host]} == hang ]] && echo "$host"; done)
"${client[@]}" parallel --will-cite -q --tag -j 64 --timeout "$recipeTimeout" --joblog "$scratch/joblog.recipe" \
    vorn -- {1} timeout {2} hang {3} ::: $hangHosts ::: "$remoteBelow" "$remoteAbove" :::+ below above \
    >"$scratch/out.txt" 2>"$scratch/err.txt" &
recipeRun=$!
"${client[@]}" parallel --will-cite --tag -j 64 --timeout "$recipeTimeout" --joblog "$scratch/joblog.ssh" \
    ssh {} hang ssh ::: $hangHosts >"$scratch/out.ssh" 2>"$scratch/err.ssh"
wait "$recipeRun"
killedAt=$(date +%s.%N)
expect_eq "leftovers of the recipe runs on the local side" "" "$(settledLeftovers)"
expect_eq "the recipe runs print nothing" "" "$(cat "$scratch/out.txt" "$scratch/out.ssh")"
recipeStatuses=$(tail -n +2 "$scratch/joblog.recipe" | awk -F'\t' '{ print $7 "/" $8 " " $9 }' | sort)
expect_eq "statuses of the recipe runs" \
    "$(for host in $hangHosts; do
        echo "-1/15 vorn -- $host timeout $remoteAbove hang above"
        echo "124/0 vorn -- $host timeout $remoteBelow hang below"
    done | sort)" \
    "$recipeStatuses"
# ssh ends itself on parallel's SIGTERM, with 255.
expect_eq "statuses of the plain ssh runs" "$(for host in $hangHosts; do echo "255/0"; done)" \
    "$(tail -n +2 "$scratch/joblog.ssh" | awk -F'\t' '{ print $7 "/" $8 }')"
checkRemoteHangs below
expect_eq "commands left by timeout below the local limit" "" "${!remoteAlive[*]}"
checkRemoteHangs ssh
expect_eq "commands left running by plain ssh" "$hangHosts" "$(printf '%s\n' "${!remoteAlive[@]}" | sort -V)"
# timeout above the local limit ends its command once it expires; the wait
# is bounded, well past that.
for ((tries = 0; tries < 200; tries++)); do
    checkRemoteHangs above
    ((${#remoteAlive[@]} == 0)) && break
    sleep 0.1
done
goneAfter=$(awk -v a="$killedAt" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
expect_eq "commands left by timeout above the local limit" "" "${!remoteAlive[*]}"
echo "figure: with timeout $remoteAbove on the host and --timeout $recipeTimeout, the command ended $goneAfter s after parallel"
endRemoteHangs

# --- Repaired, the failed hosts are run again by --resume-failed, and only
# they: every call that reaches a host counts. The hosts whose packets vanish
# stay broken in the first re-run, so a second one must reach them alone.
# No --keep-order: parallel 20221122 then loses re-run jobs that end before
# an earlier re-run job.
countsBefore=$(runCounts)
for host in $faultyHosts; do
    [[ ${class[$host]} == dropped ]] || { fleet_repair "$host" || exit 1; }
done
fanOut --resume-failed
rerunStatus=$?
stillFailing=$(for host in $faultyHosts; do [[ ${class[$host]} == dropped ]] && echo "$host"; done)
expect_eq "parallel's status after the first repair" "$(grep -c . <<<"$stillFailing")" "$rerunStatus"
tail -n +$((hostCount + 2)) "$scratch/joblog" >"$scratch/joblog.rerun"
for host in $faultyHosts; do [[ ${class[$host]} == dropped ]] || class[$host]=healthy; done
checkRun "first re-run" "$scratch/out.txt" "$scratch/err.txt" "$scratch/joblog.rerun" "$faultyHosts"
expect_eq "failed hosts after the first re-run" "$stillFailing" "$(failedHosts "$scratch/joblog")"
for host in $stillFailing; do fleet_repair "$host" || exit 1; class[$host]=healthy; done
fanOut --resume-failed
expect_eq "parallel's status after the second repair" 0 "$?"
tail -n +$((hostCount + 2 + faultyCount)) "$scratch/joblog" >"$scratch/joblog.rerun"
checkRun "second re-run" "$scratch/out.txt" "$scratch/err.txt" "$scratch/joblog.rerun" "$stillFailing"
expect_eq "failed hosts after the second re-run" "" "$(failedHosts "$scratch/joblog")"
# Calls per host: one for a healthy host, and one more for each re-run that
# reached a faulty host's command.
wantCounts=
for entry in $countsBefore; do
    host=${entry%=*} n=${entry#*=}
    grep -qx "$host" <<<"$faultyHosts" && n=$((n + 1))
    wantCounts+="$host=$n "
done
expect_eq "calls that reached each host" "$wantCounts" "$(runCounts)"

# --- Connection sharing, as a fleet user sets it up: the first run opens a
# master connection to each host that answers, the second runs through them.
for host in $faultyHosts; do fleet_fault[$host]=${initial[$host]} class[$host]=${initial[$host]}; done
applyFaults || exit 1
fleet_client_options "${fleetOptions[@]}" "ControlMaster auto" "ControlPath $scratch/cm-%C" "ControlPersist 10m"
sharing=yes
for run in "sharing, first" "sharing, second"; do
    for host in $faultyHosts; do
        [[ ${class[$host]} == lost ]] && { fleet_repair "$host" && fleet_apply_fault "$host" lost || exit 1; }
    done
    fanOut
    expect_eq "$run: parallel's status" "$faultyCount" "$?"
    tail -n +2 "$scratch/joblog" >"$scratch/joblog.run"
    checkRun "$run" "$scratch/out.txt" "$scratch/err.txt" "$scratch/joblog.run" "$(cat "$scratch/hosts.txt")"
    endRemoteHangs
done
# Left running on purpose: one master for each host whose connection stands;
# "ssh -O exit" ends them.
masters=0
for ((i = 1; i <= hostCount; i++)); do
    case ${class[h$i]} in refused | dropped | lost) ;; *) masters=$((masters + 1)) ;; esac
done
leftovers=$(clientLeftovers)
masterLine="^[0-9]+: ssh: $scratch/cm-[0-9a-f]+ \\[mux\\] *\$"
expect_eq "sharing: the masters that run on" "$masters" "$(grep -cE "$masterLine" <<<"$leftovers")"
expect_eq "sharing: nothing else runs on" "" "$(grep -vE "$masterLine" <<<"$leftovers")"
for ((i = 1; i <= hostCount; i++)); do "${client[@]}" ssh -O exit "h$i" 2>/dev/null; done
expect_eq "sharing: leftovers after ssh -O exit" "" "$(settledLeftovers)"
fleet_client_options "${fleetOptions[@]}"
sharing=no

# --- The fallback without GNU parallel: xargs -P, one output and one status
# file per host, and timeout(1) as the time limit.
for host in $faultyHosts; do
    [[ ${class[$host]} == lost ]] && { fleet_repair "$host" && fleet_apply_fault "$host" lost || exit 1; }
done
mkdir "$scratch/xargs"
(cd "$scratch/xargs" && "${client[@]}" xargs -P 64 -I{} sh -c \
    'host=$1 limit=$2; shift 2; timeout "$limit" vorn -- "$host" report "$@" >"$host.out" 2>"$host.err"; echo $? >"$host.status"' \
    sh {} "$hostTimeout" "${words[@]}" <"$scratch/hosts.txt")
expect_eq "xargs: leftovers on the local side" "" "$(settledLeftovers)"
for ((i = 1; i <= hostCount; i++)); do
    host=h$i want=${wantStatus[${class[$host]}]} wantOut= wantErr=
    [[ ${class[$host]} == hang ]] && want=124
    if [[ ${class[$host]} == healthy ]]; then
        wantOut=$(expectedHealthy "$host" | cut -f2-)
    else
        # The tagged pattern without its tags.
        wantErr=$(errPattern "$host" | sed -e "s/^$host\t//" -e "s/\r$host\t\$/\r/")
    fi
    expect_eq "xargs: status of $host (${class[$host]})" "$want" "$(cat "$scratch/xargs/$host.status")"
    expect_eq "xargs: output of $host (${class[$host]})" "$wantOut" "$(cat "$scratch/xargs/$host.out")"
    got=$(cat "$scratch/xargs/$host.err")
    # shellcheck disable=SC2053
    [[ $got == $wantErr ]] || expect_eq "xargs: error output of $host (${class[$host]})" "$wantErr" "$got"
done
failed=$(cd "$scratch/xargs" && grep -Lx 0 -- *.status | sed 's/\.status$//' | sort -V)
expect_eq "xargs: failed hosts" "$faultyHosts" "$failed"
endRemoteHangs

# --- vorn --install on every host, as docs/fleet.md shows it, then plain
# calls. First no host has vornd on its login PATH; each gets, beside the
# harness's tools, what the install runs there.
for host in $faultyHosts; do fleet_repair "$host" || exit 1; class[$host]=healthy; done
for ((i = 1; i <= hostCount; i++)); do rm -f "$(fleet_host_dir "h$i")/bin/vornd"; done
for tool in uname od sha256sum chmod mv wc ls id; do
    ln -sf "$(PATH=/usr/bin:/bin type -P "$tool")" "$HARNESS_DIR/tools/$tool" || exit 1
done
case $(uname -m) in x86_64) arch=amd64 ;; aarch64) arch=arm64 ;; *) arch=$(dpkg --print-architecture) ;; esac
mkdir "$scratch/vornds" && cp "$vornd" "$scratch/vornds/vornd-$arch" || exit 1
version=$("$vorn" --version) version=${version#vorn }
# The limit only catches a hang: each install moves a whole vornd, and on
# two processors 50 at once take longer than a call's limit.
installAll() {
    "${client[@]}" parallel --will-cite --tag -j 64 --timeout 120 --joblog "$scratch/joblog.install" \
        vorn --install --vornd-dir "$scratch/vornds" -- {} :::: "$scratch/hosts.txt" \
        >"$scratch/out.txt" 2>"$scratch/err.txt"
}
for round in installed already; do
    rm -f "$scratch/joblog.install"
    start=$(date +%s.%N)
    installAll
    installStatus=$?
    wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
    expect_eq "install ($round): parallel's status" 0 "$installStatus"
    want=$(for ((i = 1; i <= hostCount; i++)); do
        if [[ $round == installed ]]; then
            printf 'h%d\tvorn: installed vornd %s (%s) in ~/.local/lib/vorn/vornd on h%d\n' "$i" "$version" "$arch" "$i"
        else
            printf 'h%d\tvorn: vornd %s (%s) is already in ~/.local/lib/vorn/vornd on h%d\n' "$i" "$version" "$arch" "$i"
        fi
    done)
    expect_eq "install ($round): one line for each host" "$want" "$(sort -V "$scratch/out.txt")"
    expect_eq "install ($round): no error output" "" "$(cat "$scratch/err.txt")"
    echo "figure: vorn --install onto $hostCount hosts ($round), parallel -j 64: wall $wall s"
done
bad=$(for ((i = 1; i <= hostCount; i++)); do
    cmp -s "$vornd" "$(fleet_host_dir "h$i")/home/.local/lib/vorn/vornd" || echo "h$i"
done)
expect_eq "install: every host holds the vornd at hand" "" "$bad"
expect_eq "leftovers of the installs on the local side" "" "$(settledLeftovers)"
fanOut
expect_eq "plain calls after the install: parallel's status" 0 "$?"
tail -n +2 "$scratch/joblog" >"$scratch/joblog.run"
checkRun "plain calls after the install" "$scratch/out.txt" "$scratch/err.txt" "$scratch/joblog.run" \
    "$(cat "$scratch/hosts.txt")"

finish
