#!/bin/bash
# A vornd built from the last commit before frames carried settings refuses
# every such frame as an unknown mode and runs nothing, in every mode, while
# this vornd runs it; the frames without settings that this vorn writes run
# on the older vornd as ever. vorn reaches each vornd through a stand-in ssh
# that starts it, so the client's own frames are the ones judged.
# Usage: older_daemon_test.sh SOURCE_DIR VORND VORN JOBS
set -u
source=$1 vornd=$2 vorn=$3 jobs=$4
. "$(dirname "$0")/../packaging/checks.sh"
make_scratch

# The commit is in the history of every full clone; a shallow one lacks it.
older=47ca76b
command -v git >/dev/null || { echo "FAIL git is missing" >&2; exit 1; }
mkdir "$scratch/tree"
git -C "$source" archive "$older" 2>"$scratch/git.log" | tar -x -C "$scratch/tree" ||
    { cat "$scratch/git.log" >&2; echo "FAIL commit $older is not in the history of $source (a shallow clone?)" >&2; exit 1; }
cmake -S "$scratch/tree" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF >"$scratch/build.log" 2>&1 &&
    cmake --build "$scratch/build" -j "$jobs" --target vornd >>"$scratch/build.log" 2>&1 ||
    { tail -30 "$scratch/build.log" >&2; echo "FAIL the older vornd does not build" >&2; exit 1; }
old=$scratch/build/cmd/vornd/vornd

# A stand-in ssh per daemon: it drops ssh's words and becomes that vornd.
for which in old new; do
    mkdir -p "$scratch/$which"
    daemon=$old
    [ $which = new ] && daemon=$(realpath "$vornd")
    printf '#!/bin/sh\nexec %q\n' "$daemon" >"$scratch/$which/ssh"
    chmod +x "$scratch/$which/ssh"
done

mark=$scratch/ran
# call WHICH INPUT VORN_ARG...: vorn through WHICH vornd; sets out, err, status.
call() {
    local which=$1 input=$2
    shift 2
    printf '%s' "$input" | PATH="$scratch/$which:/usr/bin:/bin" "$vorn" "$@" >"$scratch/out" 2>"$scratch/err"
    status=$?
    out=$(cat "$scratch/out") err=$(cat "$scratch/err")
}

cases=(
    "exec+settings|--env A=1 H /usr/bin/touch $mark"
    "exec+settings|--cd / H /usr/bin/touch $mark"
    "sh+settings|--cd / --env A=1 --sh H touch $mark"
    "exec-stdin+settings|--cd / -I H /usr/bin/touch $mark"
    "sh-stdin+settings|--env A=1 -I --sh H touch $mark"
)
for c in "${cases[@]}"; do
    mode=${c%%|*}
    read -r -a args <<<"${c#*|}"
    rm -f "$mark"
    call old "input behind the frame" "${args[@]}"
    expect_eq "$mode: the older vornd refuses the frame" "1|vornd: unknown mode \"$mode\"" "$status|$err"
    expect_true "$mode: the older vornd ran nothing" test ! -e "$mark"
    call new "input behind the frame" "${args[@]}"
    expect_eq "$mode: this vornd runs it" "0|" "$status|$err"
    expect_true "$mode: this vornd ran the command" test -e "$mark"
done

# Frames without settings stay the ones the older vornd reads.
call old "" H printf '%s|' 'a b' '$HOME'
expect_eq "exec frame on the older vornd" "0|a b|\$HOME|" "$status|$out"
call old "" --sh H 'echo "$0"; exit 3'
expect_eq "sh frame on the older vornd" "3|sh" "$status|$out"
call old "from the input" -I H cat
expect_eq "exec-stdin frame on the older vornd" "0|from the input" "$status|$out"
finish
