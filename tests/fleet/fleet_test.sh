#!/bin/bash
# Fans one vorn command out over a simulated fleet of 50 hosts with GNU
# parallel, as docs/fleet.md shows, and checks every host's tagged output,
# its status in the job log, the list of failed hosts and that nothing is
# left running. Host h17's sshd is stopped; h33's command fails.
# Usage: fleet_test.sh VORN VORND
set -u
vorn=$1 vornd=$2
here=$(dirname "$0")
. "$here/../packaging/checks.sh"
. "$here/fleet_hosts.sh"

hostCount=50 stoppedHost=h17 failingHost=h33
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-fleet.XXXXXX")
trap 'fleet_stop; rm -rf -- "$scratch"' EXIT

fleet_start "$(dirname "$vornd")" "$hostCount" || exit 1
harnessDir=$HARNESS_DIR
mkdir "$scratch/client"
ln -s "$vorn" "$scratch/client/vorn"
export PATH=$HARNESS_PATH:$scratch/client:/usr/bin:/bin

# Each host's own "report": what the host is and the words it was given.
# The failing host's writes to standard error and exits with 3.
printf '#!/bin/sh\necho "$FLEET_NAME: up"\nprintf "[%%s]" "$@"; echo\n' >"$scratch/report.good"
printf '#!/bin/sh\necho "$FLEET_NAME: /srv is full" >&2\nexit 3\n' >"$scratch/report.failing"
chmod +x "$scratch/report.good" "$scratch/report.failing"
for ((i = 1; i <= hostCount; i++)); do
    report=good
    [[ h$i == "$failingHost" ]] && report=failing
    cp "$scratch/report.$report" "$(fleet_host_dir "h$i")/bin/report"
done
seq -f 'h%g' "$hostCount" >"$scratch/hosts.txt"
fleet_stop_host "$stoppedHost"

# The run, as documented: -q keeps each word one argument (without it the
# shell that parallel starts would split 'two words' and expand $HOME).
start=$(date +%s.%N)
parallel --will-cite -q --tag --keep-order -j 10 --timeout 300 --joblog "$scratch/joblog" \
    vorn {} report 'two words' '$HOME' :::: "$scratch/hosts.txt" \
    >"$scratch/out.txt" 2>"$scratch/err.txt"
parallelStatus=$?
end=$(date +%s.%N)

expect_eq "parallel's status counts the failed hosts" 2 "$parallelStatus"

# Expected tagged output: every host but the two in order (--keep-order).
expectedOut=
for ((i = 1; i <= hostCount; i++)); do
    [[ h$i == "$stoppedHost" || h$i == "$failingHost" ]] && continue
    expectedOut+="h$i	h$i: up"$'\n'"h$i	[two words][\$HOME]"$'\n'
done
expect_eq "tagged output of every host" "$expectedOut" "$(cat "$scratch/out.txt")"$'\n'
stoppedAddress=$(fleet_address "$stoppedHost")
# ssh ends its own messages with CR LF, and parallel starts a new tagged
# line after the CR as well as after the LF.
expect_eq "tagged error output" \
    "$stoppedHost	ssh: connect to host $stoppedAddress port $fleet_port: Connection refused"$'\r'"$stoppedHost	
$failingHost	$failingHost: /srv is full" "$(cat "$scratch/err.txt")"

# The job log: Seq Host Starttime JobRuntime Send Receive Exitval Signal Command.
declare -A exitval=() signal=()
slowest=0
while IFS=$'\t' read -r seq _ _ runtime _ _ status sig command; do
    host=$(sed -n "${seq}p" "$scratch/hosts.txt")
    exitval[$host]=$status
    signal[$host]=$sig
    expect_eq "job $seq runs the command for $host" "vorn $host report 'two words' '\$HOME'" "$command"
    slowest=$(awk -v a="$slowest" -v b="$runtime" 'BEGIN { print (b > a) ? b : a }')
done < <(tail -n +2 "$scratch/joblog")
expect_eq "job log lines" "$hostCount" "${#exitval[@]}"
for ((i = 1; i <= hostCount; i++)); do
    host=h$i want=0
    [[ $host == "$stoppedHost" ]] && want=255
    [[ $host == "$failingHost" ]] && want=3
    expect_eq "exit status of $host in the job log" "$want" "${exitval[$host]:-missing}"
    expect_eq "signal of $host in the job log" 0 "${signal[$host]:-missing}"
done

# The failed hosts, collected from the job log as docs/fleet.md does it.
failed=$(awk -F'\t' 'NR > 1 { bad[$1] = ($7 != 0 || $8 != 0) } END { for (s in bad) if (bad[s]) print s }' \
    "$scratch/joblog" | sort -n | while read -r seq; do sed -n "${seq}p" "$scratch/hosts.txt"; done)
expect_eq "failed hosts from the job log" "$(printf '%s\n' "$stoppedHost" "$failingHost")" "$failed"

# Repaired, the two hosts are run again by --resume-failed, and only they;
# the job log then lists no host that still fails. No --keep-order here:
# parallel 20221122 drops a re-run job that ends before an earlier re-run job
# (its output and its job log line, and still exits with 0), which is what
# made h33 vanish whenever it ended before the restarted h17.
fleet_start_host "$stoppedHost" || exit 1
cp "$scratch/report.good" "$(fleet_host_dir "$failingHost")/bin/report"
parallel --will-cite -q --tag -j 10 --timeout 300 --resume-failed --joblog "$scratch/joblog" \
    vorn {} report 'two words' '$HOME' :::: "$scratch/hosts.txt" \
    >"$scratch/out.txt" 2>"$scratch/err.txt"
expect_eq "parallel's status after the repair" 0 "$?"
expectedOut=
for host in "$stoppedHost" "$failingHost"; do
    expectedOut+="$host	$host: up"$'\n'"$host	[two words][\$HOME]"$'\n'
done
# Each host's lines stay together; the hosts come in the order they ended.
expect_eq "tagged output of the re-run hosts" "$expectedOut" "$(sort -s -t$'\t' -k1,1 "$scratch/out.txt")"$'\n'
expect_eq "tagged error output of the re-run" "" "$(cat "$scratch/err.txt")"
failed=$(awk -F'\t' 'NR > 1 { bad[$1] = ($7 != 0 || $8 != 0) } END { for (s in bad) if (bad[s]) print s }' \
    "$scratch/joblog" | sort -n | while read -r seq; do sed -n "${seq}p" "$scratch/hosts.txt"; done)
expect_eq "failed hosts after the re-run" "" "$failed"
fleet_stop_host "$stoppedHost"
cp "$scratch/report.failing" "$(fleet_host_dir "$failingHost")/bin/report"

# A figure for the report, not a check: the whole run against its slowest host.
awk -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" -v slowest="$slowest" \
    -v hosts="$hostCount" 'BEGIN { printf "fleet of %d hosts, -j 10: wall %.3f s, slowest host %.3f s\n", hosts, wall, slowest }'

# The fallback without GNU parallel: xargs -P, one output and one status
# file per host, and timeout(1) as the time limit.
mkdir "$scratch/xargs"
(cd "$scratch/xargs" && xargs -P 10 -I{} sh -c \
    'timeout 300 vorn "$1" report "two words" "\$HOME" >"$1.out" 2>"$1.err"; echo $? >"$1.status"' \
    sh {} <"$scratch/hosts.txt")
for ((i = 1; i <= hostCount; i++)); do
    host=h$i want=0 wantOut="h$i: up"$'\n''[two words][$HOME]' wantErr=
    if [[ $host == "$stoppedHost" ]]; then
        want=255 wantOut= wantErr="ssh: connect to host $stoppedAddress port $fleet_port: Connection refused"$'\r'
    elif [[ $host == "$failingHost" ]]; then
        want=3 wantOut= wantErr="$host: /srv is full"
    fi
    expect_eq "xargs: status of $host" "$want" "$(cat "$scratch/xargs/$host.status")"
    expect_eq "xargs: output of $host" "$wantOut" "$(cat "$scratch/xargs/$host.out")"
    expect_eq "xargs: error output of $host" "$wantErr" "$(cat "$scratch/xargs/$host.err")"
done
failed=$(cd "$scratch/xargs" && grep -Lx 0 -- *.status | sed 's/\.status$//' | sort -V)
expect_eq "xargs: failed hosts" "$(printf '%s\n' "$stoppedHost" "$failingHost")" "$failed"

# Nothing of the run may outlive it: no sshd, no session, no remote command.
fleet_stop
leftovers=
for proc in /proc/[0-9]*; do
    [[ ${proc#/proc/} == "$$" || ${proc#/proc/} == "$BASHPID" ]] && continue
    if grep -qsF -e "$scratch" -e "$harnessDir" "$proc/cmdline" "$proc/environ"; then
        leftovers+=" ${proc#/proc/}:$(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null)"
    fi
done
expect_eq "processes left running" "" "$leftovers"

finish
