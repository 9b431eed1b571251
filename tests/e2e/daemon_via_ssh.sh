#!/bin/bash
# vornd started by a real OpenSSH server through each login shell, fed frames
# by plain ssh: what reaches the daemon is exactly the bytes ssh carried.
# Then vornd as the forced command of a key (command="vornd" in
# authorized_keys): the frame in the requested command or on the input, the
# request read once (no command finds SSH_ORIGINAL_COMMAND, and a vornd inside
# one runs the frame fed to it, not the outer one again), another command
# refused; and vornd --version, both ways.
# Usage: daemon_via_ssh.sh VORND
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

vornd=$1
e2e_begin "$(dirname "$vornd")"

e2e_make_logins "${E2E_ALL_SHELLS[@]}" || exit 1

# input NAME BYTES: a file holding BYTES (printf %b escapes), for check_run.
input() { printf '%b' "$2" >"$CHECK_DIR/in.$1"; echo "$CHECK_DIR/in.$1"; }

# exec_frame WORD...: the exec frame of the words, written out by hand.
exec_frame() {
  local word out=4:exec,
  for word in "$@"; do out+="${#word}:$word,"; done
  printf '%s0:,' "$out"
}
# words BYTES: the frame as the one word of the command text that vorn -t sends.
words() { printf '%s' "$1" | base64 -w0 | tr -d '='; }

# A key that runs vornd whatever the client asks for; sshd reads one
# authorized_keys for every user here.
ssh-keygen -q -t ed25519 -N '' -C vorn-test-forced -f "$HARNESS_DIR/id_forced" || exit 1
printf 'command="vornd" %s\n' "$(cat "$HARNESS_DIR/id_forced.pub")" >>"$HARNESS_DIR/authorized_keys"
version=$("$vornd" --version)
[[ $version == "vornd "?* ]] || { echo "FAIL: $vornd --version printed \"$version\""; exit 1; }
shows_request=$(exec_frame sh -c 'echo "[${SSH_ORIGINAL_COMMAND-unset}]"')
inner=$(exec_frame echo the inner frame)
# Were the outer frame still in the inner vornd's environment, it would run
# again there, once: the guard ends that round with 7.
nested=$(exec_frame sh -c '[ -z "$NESTED" ] || exit 7; printf %s "$1" | NESTED=1 vornd' sh "$inner")

# A complete frame, then 32 MiB that form no netstring: the daemon must take
# the whole channel before it runs anything, and ignore the rest.
{ printf '4:exec,4:echo,2:hi,0:,'; head -c $((32 << 20)) /dev/zero | tr '\0' x; } >"$CHECK_DIR/in.trailing"

for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *} host=${login#* }
  t="[$shell]"

  check_run "$t exec frame" "$(input echo '4:exec,4:echo,2:hi,0:,')" ssh "$host" vornd
  check_expect 0 $'hi\n' ''
  check_run "$t sh frame status" "$(input exit3 '2:sh,6:exit 3,0:,')" ssh "$host" vornd
  check_expect 3 '' ''
  check_run "$t command ended by a signal" "$(input kill '2:sh,10:kill -9 $$,0:,')" ssh "$host" vornd
  check_expect 255 '' ''
  check_run "$t empty input" "$(input empty '')" ssh "$host" vornd
  check_expect 1 '' ''
  check_run "$t frame without its end" "$(input open '4:exec,4:true,')" ssh "$host" vornd
  check_expect 1 '' ''
  check_run "$t unknown mode" "$(input mode '4:EXEC,4:true,0:,')" ssh "$host" vornd
  check_expect 1 '' $'vornd: unknown mode "EXEC"\n'
  # Both run; the daemon ends with the first status that is not 0.
  check_run "$t two frames, the first failing" \
    "$(input two '2:sh,14:echo 1; exit 4,0:,4:exec,4:echo,1:2,0:,')" ssh "$host" vornd
  check_expect 4 $'1\n2\n' ''
  # The frame as words of the command text, "+" and "/" among them: the
  # login shell passes them on, and the input stays the command's.
  check_run "$t the frame in the arguments" "$(input args 'input')" \
    ssh "$host" vornd NDpleGVjLDQ6ZWNobyw0Oj4+Pj8sMDos NDpleGVjLDM6Y2F0LDA6LA
  check_expect 0 $'>>>?\ninput' ''
  check_run "$t arguments that are no frame are refused, and nothing runs" "$(input noframe '4:exec,4:echo,2:hi,0:,')" \
    ssh "$host" vornd -x --sh ignored
  check_expect 1 '' 'vornd: no frame in the arguments: not the words of A-Z, a-z, 0-9, "+" and "/" that vorn sends: "-x" ...'$'\n'
  check_run "$t zero byte in an argument" "$(input zero '4:exec,9:/bin/echo,3:a\0b,0:,')" ssh "$host" vornd
  check_expect 1 '' $'vornd: fork/exec /bin/echo: invalid argument\n'
  check_run "$t 32 MiB behind the frame" "$CHECK_DIR/in.trailing" ssh "$host" vornd
  check_expect 0 $'hi\n' ''

  # The frame arrives first; the file it reads appears only after a second, just
  # before the input ends. A daemon that ran the frame early would miss it.
  late=$CHECK_DIR/late.$shell
  check_run "$t nothing runs before the input ends" /dev/null \
    bash -c '{ printf "2:sh,%d:%s,0:," ${#2} "$2"; sleep 1; echo late >"$3"; } | ssh "$1" vornd' \
    _ "$host" "cat $late" "$late"
  check_expect 0 $'late\n' ''
  check_run "$t vornd --version" "$CHECK_EMPTY" ssh "$host" vornd --version
  check_expect 0 "$version"$'\n' ''

  forced=(ssh -i "$HARNESS_DIR/id_forced" "$host")
  check_run "$t forced: another command is refused" "$CHECK_EMPTY" "${forced[@]}" echo hi
  check_expect 1 '' 'vornd: no frame in the requested command (SSH_ORIGINAL_COMMAND): not the words of A-Z, a-z, 0-9, "+" and "/" that vorn sends: "hi"'$'\n'
  check_run "$t forced: the frame in the request, which the command does not get" "$CHECK_EMPTY" \
    "${forced[@]}" vornd "$(words "$shows_request")"
  check_expect 0 $'[unset]\n' ''
  check_run "$t forced: the frame on the input, and no request for the command" "$(input forced "$shows_request")" \
    "${forced[@]}" vornd
  check_expect 0 $'[unset]\n' ''
  check_run "$t forced: a vornd inside the command reads its own input" "$CHECK_EMPTY" \
    "${forced[@]}" vornd "$(words "$nested")"
  check_expect 0 $'the inner frame\n' ''
  check_run "$t forced: vornd --version" "$CHECK_EMPTY" "${forced[@]}" vornd --version
  check_expect 0 "$version"$'\n' ''
done

check_summary
