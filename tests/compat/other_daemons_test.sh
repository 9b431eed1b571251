#!/bin/bash
# This vorn's calls beside every other kind of vornd: this one; the ones this
# project built before, at 47ca76b (frames on the input only, no settings),
# 72f1b15 and fee6f69 (frames in the arguments too), each built from the
# history; and this vornd started as a vornd that reads its input alone
# would be (no arguments, no SSH_ORIGINAL_COMMAND), which is what a vornd
# written to read frames on its input does. Each call is judged by its effect:
# the command ran exactly once with its exact words, or the call ended with
# one line and status 1 and nothing ran (a record file not written). Never a
# silent status 1, never another or a shortened command.
# Usage: other_daemons_test.sh SOURCE_DIR VORND VORN JOBS
set -u
source=$1 vornd=$2 vorn=$3 jobs=$4
. "$(dirname "$0")/../packaging/checks.sh"
make_scratch

command -v git >/dev/null || { echo "FAIL git is missing" >&2; exit 1; }
# Each older vornd built once, the vornd target alone, side by side.
older=(47ca76b 72f1b15 fee6f69)
for commit in "${older[@]}"; do
    (
        mkdir "$scratch/tree-$commit"
        # The commits are in the history of every full clone; a shallow one lacks them.
        git -C "$source" archive "$commit" 2>"$scratch/git-$commit.log" | tar -x -C "$scratch/tree-$commit" ||
            { cat "$scratch/git-$commit.log" >&2; echo "FAIL commit $commit is not in the history of $source (a shallow clone?)" >&2; exit 1; }
        cmake -S "$scratch/tree-$commit" -B "$scratch/build-$commit" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF \
            -DVORN_FUZZ=OFF >"$scratch/build-$commit.log" 2>&1 &&
            cmake --build "$scratch/build-$commit" -j "$jobs" --target vornd >>"$scratch/build-$commit.log" 2>&1 ||
            { tail -30 "$scratch/build-$commit.log" >&2; echo "FAIL the vornd of $commit does not build" >&2; exit 1; }
    ) &
done
for job in $(jobs -p); do wait "$job" || exit 1; done

# A stand-in ssh per daemon. "login": it drops ssh's options and the host
# and runs the remote command text with sh, as a login shell would, with that
# vornd the one on PATH. "input": it drops every word and starts the vornd
# with none, as for a vornd that reads its input alone.
standin() {
    local name=$1 daemon=$2 kind=$3
    mkdir -p "$scratch/$name/path"
    ln -s "$daemon" "$scratch/$name/path/vornd"
    if [ "$kind" = login ]; then
        cat >"$scratch/$name/ssh" <<STANDIN
#!/bin/sh
while [ \$# -gt 0 ]; do case \$1 in -*) shift;; *) break;; esac; done
shift
PATH='$scratch/$name/path':/usr/bin:/bin exec /bin/sh -c "\$*"
STANDIN
    else
        printf '#!/bin/sh\nexec env -u SSH_ORIGINAL_COMMAND %q\n' "$daemon" >"$scratch/$name/ssh"
    fi
    chmod +x "$scratch/$name/ssh"
}
standin this "$(realpath "$vornd")" login
standin input-only "$(realpath "$vornd")" input
for commit in "${older[@]}"; do standin "$commit" "$scratch/build-$commit/cmd/vornd/vornd" login; done

rec=$scratch/record
# A command that writes one line of its words, each in brackets, to the record.
record=(/bin/sh -c 'printf "[%s]" "$@" >>"$0"; echo >>"$0"' "$rec")

# run_case DAEMON LABEL INPUT WANT VORN_WORD...: one call through that daemon.
run_case() {
    local daemon=$1 label=$2 input=$3 want=$4
    shift 4
    rm -f "$rec"
    printf '%s' "$input" | VORN_OWN=own-value PATH="$scratch/$daemon:/usr/bin:/bin" "$vorn" "$@" \
        >"$scratch/out" 2>"$scratch/err"
    local status=$? err lines
    err=$(cat "$scratch/err")
    lines=$(wc -l <"$scratch/err")
    if [ -e "$rec" ]; then
        expect_eq "$daemon, $label: the command ran once with its words" "0|$want" "$status|$(cat "$rec")"
        expect_eq "$daemon, $label: nothing on standard error" "" "$err"
        ran="$ran $label"
    else
        expect_eq "$daemon, $label: refused with one line" "1|1" "$status|$lines"
        expect_true "$daemon, $label: the line is vornd's: $err" test "${err#vornd: }" != "$err"
        refused="$refused $label"
        # Every daemon but 72f1b15 names the remedy; that one says only
        # which mode it does not know (checked below).
        case $err in *"vorn --install"*) ;; *) noremedy="$noremedy $label" ;; esac
    fi
}
calls() {
    local d=$1
    ran="" refused="" noremedy=""
    run_case "$d" plain "" "[a][b c][\$HOME]" H "${record[@]}" a "b c" '$HOME'
    run_case "$d" -I "line 1
line 2" "[line 1
line 2]" -I H /bin/sh -c 'printf "[%s]" "$(cat)" >>"$0"; echo >>"$0"' "$rec"
    run_case "$d" "--env NAME" "" "[own-value]" --env VORN_OWN H /bin/sh -c 'printf "[%s]" "$VORN_OWN" >>"$0"; echo >>"$0"' "$rec"
    run_case "$d" "--env N=V" "" "[v a l]" --env "A=v a l" H /bin/sh -c 'printf "[%s]" "$A" >>"$0"; echo >>"$0"' "$rec"
    run_case "$d" "--cd" "" "[/]" --cd / H /bin/sh -c 'printf "[%s]" "$(pwd)" >>"$0"; echo >>"$0"' "$rec"
    run_case "$d" "an empty word" "" "[a][][b]" H "${record[@]}" a "" b
    run_case "$d" "an empty word, --env NAME" "" "[][own-value]" --env VORN_OWN H /bin/sh -c 'printf "[%s]" "$@" "$VORN_OWN" >>"$0"; echo >>"$0"' "$rec" ""
    run_case "$d" "sh mode" "" "[x y][sh]" --sh H "printf '[%s]' 'x y' \"\$0\" >>'$rec'; echo >>'$rec'"
    run_case "$d" "-I, sh mode, the input empty" "" "[]" -I --sh H "printf '[%s]' \"\$(cat)\" >>'$rec'; echo >>'$rec'"
}

calls this
expect_eq "this vornd runs every call" " plain -I --env NAME --env N=V --cd an empty word an empty word, --env NAME sh mode -I, sh mode, the input empty" "$ran"

# The frame on ssh's input (--env NAME) runs on every vornd that knows its
# mode; a frame in the command text meets the guard or an unknown mode.
calls input-only
expect_eq "input-only: the frame on the input runs" " --env NAME an empty word, --env NAME" "$ran"
expect_eq "input-only: every refusal names the remedy" "" "$noremedy"
calls fee6f69
expect_eq "fee6f69: the frame on the input runs" " --env NAME" "$ran"
expect_eq "fee6f69: every refusal names the remedy" "" "$noremedy"
calls 72f1b15
expect_eq "72f1b15: the frame on the input runs" " --env NAME" "$ran"
# Its line is `vornd: unknown mode "exec-null"` and the like, without a hint.
expect_eq "72f1b15: its refusals name the mode it does not know" "$refused" "$noremedy"
calls 47ca76b
expect_eq "47ca76b: nothing runs" "" "$ran"
expect_eq "47ca76b: its refusal of settings on the input names no remedy" " --env NAME an empty word, --env NAME" "$noremedy"
finish
