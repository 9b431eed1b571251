#!/bin/bash
# vorn -t through OpenSSH, Dropbear and tinysshd, logged in with bash, fish,
# tcsh and rc, each call in a pseudo-terminal of a set size
# (terminal_call.py): the command's terminal is a pts of that size and
# follows a resize; hostile words and empty ones arrive exact, sh mode runs its text; a
# password read from /dev/tty with echo off is what was typed, and the local
# terminal's settings are as before; less draws its screen (read back from
# tmux); Ctrl-C ends a remote sleep and the call, leaving nothing running, and
# so does Ctrl-Z then Ctrl-C, as with ssh -t; a remote status 3 is vorn's. vorn -I from a terminal with a key that asks for
# its passphrase: ssh alone reads the passphrase, the command only the data.
# Then the refusals: a frame over the command text's limit, words vornd
# cannot decode, -t without a local terminal; and vorn H vornd --version.
# Usage: terminal.sh VORND VORN ARG_DUMP
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/servers.sh"
here=$E2E_LIB

vornd=$(realpath "$1") vorn=$(realpath "$2") arg_dump=$(realpath "$3")
shells=(bash fish tcsh rc)
e2e_root_or_skip "a throwaway user per login shell, Dropbear and tinysshd need root"
command -v tmux >/dev/null || { echo "FAIL tmux: not installed (package tmux)"; exit 1; }
e2e_begin "$(dirname "$vornd")" "$arg_dump"
mkdir -m 755 "$HARNESS_DIR/jobs"
servers_with_logins "${shells[@]}" || exit 1
servers=("${SERVERS[@]}")

# A key that asks for its passphrase, beside the run's own.
passphrase=kz81mqvx
ssh-keygen -q -t ed25519 -N "$passphrase" -C vorn-test-passphrase -f "$HARNESS_DIR/id_passphrase" || exit 1
cat "$HARNESS_DIR/id_passphrase.pub" >>"$HARNESS_DIR/authorized_keys"
for login in "${E2E_LOGINS[@]}"; do
  user=${login#* } user=${user%@*}
  cat "$HARNESS_DIR/id_passphrase.pub" >>"$HARNESS_DIR/home/$user/.ssh/authorized_keys"
done

# The hostile words: the bytes a terminal acts on, a line kill with a frame
# and an end of file behind it, every byte value but zero, and what a shell
# would expand.
mapfile -d '' hostile < <(python3 -c '
import sys
words = [b"a\x03b", b"\x7fc", b"d\re", b"\x04", b"x\x16\x1a\x1c\x11\x13\x17\x12\x0f",
         b"\x15" + b"4:exec,5:false,0:," + b"\n\x04", bytes(range(1, 256)), b"$HOME", b"*", b"a b", b"-t"]
sys.stdout.buffer.write(b"".join(w + b"\0" for w in words))')
printf '%s\0' "${hostile[@]}" >"$HARNESS_DIR/hostile.want"
printf '%s\0' "" a "" "" " " -n "" >"$HARNESS_DIR/empty.want"
seq -f 'line %g' 1 100 >"$HARNESS_DIR/screen.txt"
# stop_taken USER: true once USER's sleep holds no SIGTSTP pending any more:
# it has taken the stop that its terminal's Ctrl-Z sent.
cat >"$HARNESS_DIR/stop_taken" <<'EOF'
#!/bin/sh
pid=$(pgrep -u "$1" -x sleep) || exit 1
exec python3 - "$pid" <<'PY'
import sys
pending = 0
for line in open("/proc/%s/status" % sys.argv[1]):
    key, _, value = line.partition(":")
    if key in ("SigPnd", "ShdPnd"):
        pending |= int(value, 16)
sys.exit(1 if pending >> (20 - 1) & 1 else 0)  # SIGTSTP is 20
PY
EOF
chmod 644 "$HARNESS_DIR/hostile.want" "$HARNESS_DIR/empty.want" "$HARNESS_DIR/screen.txt"
chmod 755 "$HARNESS_DIR/stop_taken"

export TERM=xterm

# term_run NAME ROWS COLS STEPS CMD...: one call in a terminal of its own.
term_run() {
  local name=$1 rows=$2 cols=$3 steps=$4
  shift 4
  check_run "$name" "$CHECK_EMPTY" python3 "$here/terminal_call.py" "$rows" "$cols" "$steps" "$@"
}

# check_shows STATUS TEXT...: the status, and each TEXT in the output. A
# wrong status shows the terminal's output too: a remote shell's or server's
# own words on why arrive there, not on the standard error.
check_shows() {
  local want=$1 text bad=0
  shift
  if [ "$CHECK_STATUS" != "$want" ]; then
    check_fail "status $CHECK_STATUS, wanted $want; $(head -c 400 "$CHECK_ERR"); the terminal showed:"
    check_show "$CHECK_OUT"
    bad=1
  fi
  for text in "$@"; do
    grep -qaF -- "$text" "$CHECK_OUT" && continue
    if [ $bad -eq 0 ]; then check_fail "no \"$text\" in:"; check_show "$CHECK_OUT"; else check_fail "no \"$text\""; fi
    bad=1
  done
  [ $bad -eq 0 ] && check_pass
}

# check_less TARGET: less draws its screen in a tmux window of 80x24, and
# ends at "q".
check_less() {
  local target=$1 sock=$CHECK_DIR/tmux screen i
  CHECK_NAME="$label: less draws its screen"
  tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 24 \
    "'$vorn' -t '$target' less '$HARNESS_DIR/screen.txt'; echo \$? >'$CHECK_DIR/less.status'; sleep 100"
  for i in $(seq 300); do
    screen=$(tmux -S "$sock" capture-pane -p 2>/dev/null)
    grep -q '^line 23$' <<<"$screen" && break
    sleep 0.1
  done
  if grep -q '^line 1$' <<<"$screen" && grep -q '^line 23$' <<<"$screen" && ! grep -q '^line 24$' <<<"$screen"; then
    check_pass
  else
    check_fail "the screen:"$'\n'"$screen"
  fi
  tmux -S "$sock" send-keys q
  for i in $(seq 300); do
    [ -s "$CHECK_DIR/less.status" ] && break
    sleep 0.1
  done
  CHECK_NAME="$label: less ends at q with status 0"
  if [ "$(cat "$CHECK_DIR/less.status" 2>/dev/null)" = 0 ]; then check_pass; else check_fail "status file: $(cat "$CHECK_DIR/less.status" 2>&1)"; fi
  tmux -S "$sock" kill-server 2>/dev/null
  rm -f "$CHECK_DIR/less.status"
}

# cell SERVER SHELL USER@HOST: the checks of one server and login shell.
cell() {
  local server=$1 shell=$2 target=$3 user=${3%@*} label="$1, $2" home
  home=$HARNESS_DIR/home/$user
  term_run "$label: a pts of the terminal's size, status 3" 33 101 '[]' \
    "$vorn" -t "$target" sh -c 'tty; stty size; exit 3'
  check_shows 3 $'\r\n33 101\r\n' /dev/pts/
  term_run "$label: the size follows a resize" 33 101 \
    '[["wait", "33 101"], ["resize", 40, 120], ["type_until", "\r", "40 120"], ["type", "\u0004"]]' \
    "$vorn" -t --sh "$target" 'stty size; while read -r x; do stty size; done'
  check_shows 0 "40 120"
  term_run "$label: hostile words, exec mode" 24 80 '[]' \
    "$vorn" -t "$target" sh -c 'arg_dump "$@" >"dump-$0"' "$server" "${hostile[@]}"
  check_shows 0
  CHECK_NAME="$label: every hostile word arrived exact"
  if cmp -s "$home/dump-$server" "$HARNESS_DIR/hostile.want"; then check_pass; else
    check_fail "dump differs:"; check_show "$home/dump-$server"
  fi
  term_run "$label: empty words, exec mode" 24 80 '[]' \
    "$vorn" -t "$target" sh -c 'arg_dump "$@" >"empty-$0"' "$server" "" a "" "" " " -n ""
  check_shows 0
  CHECK_NAME="$label: every empty word arrived, in its place"
  if cmp -s "$home/empty-$server" "$HARNESS_DIR/empty.want"; then check_pass; else
    check_fail "dump differs:"; check_show "$home/empty-$server"
  fi
  term_run "$label: sh mode runs its text" 24 80 '[]' "$vorn" -t --sh "$target" 'echo "$((6 * 7))" | tr 4 X'
  check_shows 0 $'X2\r\n'
  term_run "$label: a password read with echo off" 24 80 \
    '[["wait", "password: "], ["type", "'"$passphrase"'\r"]]' \
    "$vorn" -t --sh "$target" 'stty -echo; printf "password: "; read -r p </dev/tty; stty echo; echo; printf "got[%s]\n" "$p"'
  check_shows 0 "got[$passphrase]"
  CHECK_NAME="$label: the password was not echoed"
  if [ "$(grep -aoF -- "$passphrase" "$CHECK_OUT" | wc -l)" = 1 ]; then check_pass; else check_fail "$(check_show "$CHECK_OUT")"; fi
  check_less "$target"
  # Ctrl-C once the sleep runs: a ^C that meets the shell between its echo
  # and the sleep's start is kept by the shell until the sleep has ended.
  term_run "$label: Ctrl-C ends a remote sleep" 24 80 \
    '[["wait", "started"], ["until", "pgrep -u '"$user"' -x sleep"], ["type", "\u0003"]]' \
    "$vorn" -t --sh "$target" 'echo started; sleep 100; echo after'
  check_shows 255
  CHECK_NAME="$label: Ctrl-C: nothing ran after it"
  if grep -qaF after "$CHECK_OUT"; then check_fail "$(check_show "$CHECK_OUT")"; else check_pass; fi
  check_nothing_left "$user"
  # Ctrl-Z, then Ctrl-C: nothing on the remote side could continue the
  # stopped sleep, so vornd does, as an orphaned group's would not have
  # stopped, and the Ctrl-C ends it. The Ctrl-C waits for the stop to be
  # taken: landing first, it would end the sleep with the stop still pending.
  term_run "$label: Ctrl-Z, then Ctrl-C, ends a remote sleep" 24 80 \
    '[["until", "pgrep -u '"$user"' -x sleep"], ["type", "\u001a"], ["wait", "^Z"],
      ["until", "'"$HARNESS_DIR/stop_taken $user"'"], ["type", "\u0003"]]' \
    "$vorn" -t "$target" sleep 100
  check_shows 255
  check_nothing_left "$user"
  rm -f "$home/got-$server"
  term_run "$label: -I from a terminal, the key's passphrase typed at ssh's prompt" 24 80 \
    '[["wait", "passphrase"], ["type", "'"$passphrase"'\r"], ["wait", "ready"], ["type", "one line\r\u0004"]]' \
    "$vorn" -I -o BatchMode=no -o "IdentityFile=$HARNESS_DIR/id_passphrase" --sh "$target" "echo ready; cat >got-$server"
  check_shows 0 ready
  CHECK_NAME="$label: -I: the passphrase was neither echoed nor passed on"
  if grep -qaF -- "$passphrase" "$CHECK_OUT"; then check_fail "$(check_show "$CHECK_OUT")"; else check_pass; fi
  CHECK_NAME="$label: -I: the command read only the data"
  if [ "$(cat "$home/got-$server" 2>&1)" = "one line" ] && [ "$(wc -c <"$home/got-$server")" = 9 ]; then check_pass; else
    check_fail "it read: $(check_show "$home/got-$server")"
  fi
}

job() {
  local shell=$1 target=$2 server prefix=${2%@*}@
  CHECK_DIR=$HARNESS_DIR/jobs/$shell
  mkdir -m 755 "$CHECK_DIR"
  for server in "${servers[@]}"; do
    cell "$server" "$shell" "$prefix$(servers_host "$server")"
  done
  check_summary
}

echo "set up after $SECONDS s"
pids=() logs=()
for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *}
  job "$shell" "${login#* }" >"$HARNESS_DIR/jobs/$shell.log" 2>&1 &
  pids+=($!) logs+=("$HARNESS_DIR/jobs/$shell.log")
done
failed=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
  cat "${logs[$i]}"
done

# The refusals, once.
CHECK_DIR=$HARNESS_DIR/check
user=${E2E_LOGINS[0]#* } user=${user%@*}
# Over the limit by about a tenth with the finder's line in front (1266 bytes).
big=$(head -c 6400 /dev/zero | tr '\0' x)
check_run "a frame over the limit is refused before ssh starts" "$CHECK_EMPTY" \
  env PATH=/nonexistent "$vorn" -t "$user@$HARNESS_HOST" echo "$big"
check_expect_match 1 '' "^vorn: the command's frame makes a remote command text of 9[0-9]{3} bytes, over the limit of 9000 \(--command-limit raises it\)\$"
check_run "--command-limit lets it through OpenSSH" "$CHECK_EMPTY" \
  python3 "$here/terminal_call.py" 24 80 '[]' "$vorn" --command-limit 12000 -t "$user@$HARNESS_HOST" sh -c 'printf "%s" "$1" | wc -c' sh "$big"
check_shows 0 $'6400\r\n'
for server in "${servers[@]}"; do
  check_run "$server: vornd refuses words it cannot decode, and runs nothing" "$CHECK_EMPTY" \
    ssh "$user@$(servers_host "$server")" vornd Zm9= NDpleGVjLDQ6dHJ1ZSwwOiw
  check_expect 1 '' 'vornd: no frame in the arguments: not the words of A-Z, a-z, 0-9, "+" and "/" that vorn sends: "Zm9=" ...'$'\n'
done
check_run "-t without a local terminal does what ssh -t does" /dev/null "$vorn" -t "$user@$HARNESS_HOST" sh -c 'tty; exit 3'
# (ssh's line that says so is below the harness's LogLevel ERROR.)
check_expect 3 $'not a tty\n' ''
# What a fleet runs to learn which vornd its hosts have.
version=$("$vornd" --version)
for server in "${servers[@]}"; do
  check_run "$server: vorn H vornd --version" "$CHECK_EMPTY" "$vorn" "$user@$(servers_host "$server")" vornd --version
  check_expect 0 "$version"$'\n' ''
done
check_summary || failed=1
[ $failed -eq 0 ]
