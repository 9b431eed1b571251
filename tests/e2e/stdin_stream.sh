#!/bin/bash
# vorn --stdin through OpenSSH, Dropbear and tinysshd, logged in with bash,
# dash and fish: the client's input reaches the command byte for byte (every
# byte value, nothing, one byte, 200 MiB once per server), in exec and sh
# mode, from a pipe, a file, a FIFO, a terminal, /dev/null and a closed
# descriptor; tar, tee and sort | uniq -c as a user runs them; a command that
# reads only the front of an endless input ends the call at once, with its
# status, and leaves nothing running.
# Usage: stdin_stream.sh VORND VORN
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/servers.sh"
here=$E2E_LIB

vornd=$(realpath "$1") vorn=$(realpath "$2")
shells=(bash dash fish)
e2e_begin "$(dirname "$vornd")"
inputs=$HARNESS_DIR/inputs
mkdir -m 755 "$inputs" "$HARNESS_DIR/jobs"

servers_with_logins "${shells[@]}" || exit 1
servers=("${SERVERS[@]}")

python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 257 + b"\0\377\n")' >"$inputs/all"
printf x >"$inputs/one"
: >"$inputs/empty"
printf 'b\na\nb\n' >"$inputs/lines"
head -c $((200 << 20)) /dev/urandom >"$inputs/big"
big_sum=$(sha256sum <"$inputs/big")
mkdir -p "$inputs/tree/sub"
cp "$inputs/all" "$inputs/tree/sub/all"
printf 'text\n' >"$inputs/tree/a file"
ln -s "sub/all" "$inputs/tree/link"
chmod -R a+rX "$inputs"

# check_expect_file STATUS FILE: the status, standard output exactly FILE's
# bytes, nothing on standard error.
check_expect_file() {
  local bad=0
  [ "$CHECK_STATUS" = "$1" ] || { check_fail "status $CHECK_STATUS, wanted $1"; bad=1; }
  cmp -s "$CHECK_OUT" "$2" || { check_fail "stdout differs from $2: $(wc -c <"$CHECK_OUT") bytes"; bad=1; }
  [ ! -s "$CHECK_ERR" ] || { check_fail "stderr: $(head -c 300 "$CHECK_ERR")"; bad=1; }
  [ $bad -eq 0 ] && check_pass
}

# check_head STATUS: the command's status and output, after head -c 10 of
# "yes". tinysshd drops the connection when a command ends while its input
# still comes, for plain ssh as well (ssh's 255 and its line, and at times
# without the output): there only ssh's own end is asked for.
check_head() {
  if [ "$server" = tinysshd ] && [ "$CHECK_STATUS" = 255 ] &&
    grep -Eq '^(Connection to .* closed by remote host\.|client_loop: send disconnect: Broken pipe|.*: Connection reset by peer)'$'\r''?$' "$CHECK_ERR"; then
    CHECK_NAME="$CHECK_NAME (tinysshd dropped the connection, as it does for plain ssh)"
    check_pass
  else
    check_expect "$1" $'y\ny\ny\ny\ny\n' ''
  fi
}

# cell SERVER SHELL USER@HOST: the checks of one server and login shell.
cell() {
  local server=$1 shell=$2 target=$3 user home label start took
  if [ "$target" = "${target#*@}" ]; then
    user=$(id -un) home=$HOME
  else
    user=${target%@*} home=$HARNESS_DIR/home/${target%@*}
  fi
  label="$server, $shell"
  check_run "$label: every byte value, exec mode, from a pipe" "$inputs/all" \
    bash -c 'cat | "$1" --stdin "$2" cat' _ "$vorn" "$target"
  check_expect_file 0 "$inputs/all"
  check_run "$label: every byte value, sh mode, from a file" "$inputs/all" "$vorn" -I --sh "$target" 'cat'
  check_expect_file 0 "$inputs/all"
  check_run "$label: no byte" "$inputs/empty" "$vorn" --stdin "$target" wc -c
  check_expect 0 $'0\n' ''
  check_run "$label: one byte" "$inputs/one" "$vorn" --stdin "$target" od -An -c
  check_expect 0 $'   x\n' ''
  check_run "$label: tar cf - | vorn --stdin tar xf -" "$inputs/empty" bash -c \
    '"$1" --sh "$2" "rm -rf tar-$3 && mkdir tar-$3" && tar cf - -C "$4" . | "$1" --stdin "$2" tar xf - -C "tar-$3"' \
    _ "$vorn" "$target" "$server" "$inputs/tree"
  check_expect 0 '' ''
  CHECK_NAME="$label: the unpacked tree is the packed one"
  if diff -r --no-dereference "$inputs/tree" "$home/tar-$server" >"$CHECK_DIR/diff" 2>&1; then check_pass; else
    check_fail "$(head -5 "$CHECK_DIR/diff")"
  fi
  check_run "$label: tee FILE" "$inputs/all" "$vorn" --stdin "$target" tee "saved-$server"
  check_expect_file 0 "$inputs/all"
  CHECK_NAME="$label: tee's file holds the input"
  if cmp -s "$home/saved-$server" "$inputs/all"; then check_pass; else check_fail "the saved file differs"; fi
  check_run "$label: sort | uniq -c" "$inputs/lines" "$vorn" -I --sh "$target" 'sort | uniq -c'
  check_expect 0 $'      1 a\n      2 b\n' ''
  check_run "$label: a FIFO" "$inputs/empty" bash -c \
    'mkfifo "$1" && { printf "through a fifo\n" >"$1" & } && "$2" --stdin "$3" cat <"$1"; s=$?; wait; rm -f "$1"; exit $s' \
    _ "$CHECK_DIR/fifo" "$vorn" "$target"
  check_expect 0 $'through a fifo\n' ''
  check_run "$label: a terminal, line by line" "$inputs/empty" python3 "$here/pty_feed.py" one,two \
    "$vorn" --stdin "$target" cat
  check_expect 0 $'one\ntwo\n' ''
  check_run "$label: /dev/null" /dev/null "$vorn" --stdin "$target" wc -c
  check_expect 0 $'0\n' ''
  check_run "$label: closed" "$inputs/empty" bash -c '"$1" --stdin "$2" wc -c <&-' _ "$vorn" "$target"
  check_expect 0 $'0\n' ''
  for mode in exec sh; do
    start=$(date +%s%N)
    if [ $mode = exec ]; then
      CHECK_TIMEOUT=30 check_run "$label: head -c 10 of an endless input, exec mode" "$inputs/empty" \
        bash -c 'yes | "$1" --stdin "$2" head -c 10' _ "$vorn" "$target"
      took=$((($(date +%s%N) - start) / 1000000))
      check_head 0
    else
      CHECK_TIMEOUT=30 check_run "$label: head -c 10 of an endless input, sh mode, status 3" "$inputs/empty" \
        bash -c 'yes | "$1" -I --sh "$2" "head -c 10; exit 3"' _ "$vorn" "$target"
      took=$((($(date +%s%N) - start) / 1000000))
      check_head 3
    fi
    CHECK_NAME="$label: head -c 10, $mode mode: the call ended promptly"
    if [ "$took" -lt 10000 ]; then check_pass; else check_fail "it took $took ms"; fi
    [ "$user" = "$(id -un)" ] || check_nothing_left "$user"
  done
}

# One job per login shell, run side by side: the servers one after another,
# so that what a user still runs belongs to the call just made.
job() {
  local shell=$1 target=$2 server prefix=
  [ "$target" = "${target#*@}" ] || prefix=${target%@*}@
  CHECK_DIR=$HARNESS_DIR/jobs/$shell
  mkdir -m 755 "$CHECK_DIR"
  for server in "${servers[@]}"; do
    cell "$server" "$shell" "$prefix$(servers_host "$server")"
  done
  check_summary
  echo "$shell: $SECONDS s"
}

# One large transfer per server, not per shell, by a user of its own beside
# the shells' jobs.
big_job() {
  local prefix=$1 server
  CHECK_DIR=$HARNESS_DIR/jobs/big
  mkdir -m 755 "$CHECK_DIR"
  for server in "${servers[@]}"; do
    check_run "$server: 200 MiB" "$inputs/big" "$vorn" --stdin "$prefix$(servers_host "$server")" sha256sum
    check_expect 0 "$big_sum"$'\n' ''
  done
  check_summary
  echo "200 MiB: $SECONDS s"
}
big_prefix=
if [ "$(id -u)" -eq 0 ]; then
  harness_add_user "vorn$$-big" "$(realpath /bin/bash)" || exit 1
  big_prefix=vorn$$-big@
fi

echo "set up after $SECONDS s"
background=()
for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *}
  job "$shell" "${login#* }" >"$HARNESS_DIR/jobs/$shell.log" 2>&1 &
  background+=($! "$HARNESS_DIR/jobs/$shell.log")
done
big_job "$big_prefix" >"$HARNESS_DIR/jobs/big.log" 2>&1 &
background+=($! "$HARNESS_DIR/jobs/big.log")
failed=0
check_jobs_wait "${background[@]}" || failed=1
e2e_report_left_out
[ $failed -eq 0 ]
