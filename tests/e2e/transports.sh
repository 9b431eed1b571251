#!/bin/bash
# What a user cannot tell apart stays alike, through OpenSSH, Dropbear and
# tinysshd, for logins of rbash (which refuses exec) and of dash, fish, tcsh
# and rc (which wait in front of the sh that the line starts):
# - a call with vornd and one with --no-vornd run, with their statuses, a
#   signal's 255 among them;
# - a program that is not there: vornd's line and 1, with either;
# - --cd "": refused by vorn in one line before ssh starts, with either;
# - ssh's environment is the caller's, exactly, as a stand-in ssh in front of
#   the real one records it (an older vorn's VORN_SSH_OF among it, untouched);
# - a caller ended by SIGKILL leaves nothing of the login running on the host;
# Once: a wrapper named ssh that runs vorn ends with one line, ran once and
# left no process; a vorn that a command on a host runs is no loop; through
# OpenSSH the highest --command-limit carries a text of that many bytes, with
# vornd and without, and one byte more is refused by vorn itself.
# Usage: transports.sh VORND VORN
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/servers.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2")
e2e_begin "$(dirname "$vornd")"
servers_with_logins rbash dash fish tcsh rc || exit 1
servers=("${SERVERS[@]}")
none=$CHECK_EMPTY
not_found=$'vornd: exec: "no-such-program-x": executable file not found in $PATH\n'
no_directory=$'vorn: --cd "" names no directory; --cd . is the login directory\n'

# A stand-in ssh in front of the harness's: it records the environment it
# was started with, as the kernel keeps it, then runs the real one.
stand_in=$HARNESS_DIR/stand-in
mkdir -m 755 "$stand_in"
printf '#!/bin/sh\ncat /proc/$$/environ >"%s/env.got"\nexec "%s/ssh" "$@"\n' "$CHECK_DIR" "$HARNESS_PATH" \
  >"$stand_in/ssh"
chmod 755 "$stand_in/ssh"
caller_env=("PATH=$stand_in:$PATH" "HOME=$HOME" "A=a b" "B=" "VORN_SSH_OF=1" "LC_ALL=C")
printf '%s\0' "${caller_env[@]}" >"$CHECK_DIR/env.want"

for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *} user=${login#* }
  prefix=${user%@*}@ home=$(getent passwd "${user%@*}" | cut -d: -f6)
  for server in "${servers[@]}"; do
    target=$prefix$(servers_host "$server") t="[$server, $shell]"
    for how in vornd --no-vornd; do
      mode=()
      [ $how = vornd ] || mode=(--no-vornd)
      check_run "$t $how: words and status" "$none" \
        "$vorn" "${mode[@]}" "$target" sh -c 'printf "[%s]" "$@"; exit 42' sh 'a b' '$HOME' "it's"
      check_expect 42 "[a b][\$HOME][it's]" ''
      check_run "$t $how: sh mode" "$none" "$vorn" "${mode[@]}" --sh "$target" 'echo $((6*7));' 'exit 5'
      check_expect 5 $'42\n' ''
      check_run "$t $how: killed by a signal" "$none" "$vorn" "${mode[@]}" "$target" sh -c 'kill -9 $$'
      if [ $how = vornd ]; then
        check_expect 255 '' ''
      else
        # With no vornd to turn a signal into 255, a login shell that waits
        # for the sh of the line turns it into its own status, as it does
        # for any command it runs: 128 + 9, rc 1. rbash runs sh in its place.
        want=137
        case $shell in rbash) want=255 ;; rc) want=1 ;; esac
        CHECK_NAME="$t $how: killed by a signal, the login shell's status"
        if [ "$CHECK_STATUS" = $want ] && [ ! -s "$CHECK_OUT" ]; then check_pass; else check_fail "status $CHECK_STATUS"; fi
      fi
      check_run "$t $how: a program that is not there" "$none" "$vorn" "${mode[@]}" "$target" no-such-program-x
      check_expect 1 '' "$not_found"
      rm -f "$CHECK_DIR/env.got"
      check_run "$t $how: --cd \"\" is refused before ssh starts" "$none" \
        env PATH="$stand_in:$PATH" "$vorn" "${mode[@]}" --cd '' "$target" touch made
      check_expect 1 '' "$no_directory"
      CHECK_NAME="$t $how: no ssh ran for --cd \"\""
      if [ -e "$CHECK_DIR/env.got" ]; then check_fail "the stand-in ssh ran"; else check_pass; fi
      check_run "$t $how: --cd . is the login directory" "$none" "$vorn" "${mode[@]}" --cd . "$target" pwd
      check_expect 0 "$home"$'\n' ''
      check_run "$t $how: ssh gets the caller's environment" "$none" \
        env -i "${caller_env[@]}" "$vorn" "${mode[@]}" "$target" true
      check_expect 0 '' ''
      CHECK_NAME="$t $how: the environment the stand-in ssh got is the caller's, exactly"
      if cmp -s "$CHECK_DIR/env.got" "$CHECK_DIR/env.want"; then
        check_pass
      else
        check_fail "got:"; tr '\0' '\n' <"$CHECK_DIR/env.got"
      fi
    done
  done
done

# The caller goes: vorn ended by SIGKILL takes its ssh along, the server
# hangs up, and vornd ends the command; the login shell waiting in front of
# it ends too.
nothing_of() { ! pgrep -u "$1" >/dev/null; }
for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *} user=${login#* } user=${user%@*}
  for server in "${servers[@]}"; do
    t="[$server, $shell]"
    "$vorn" "$user@$(servers_host "$server")" sleep 1000 <"$none" >/dev/null 2>&1 &
    call=$!
    CHECK_NAME="$t the command runs"
    if wait_until pgrep -u "$user" -x sleep >/dev/null; then check_pass; else check_fail "no sleep of $user"; fi
    kill -KILL $call
    wait $call 2>/dev/null
    CHECK_NAME="$t the caller gone, nothing of the login is left on the host"
    if wait_until nothing_of "$user"; then check_pass; else check_fail "left: $(ps -u "$user" -o pid=,args=)"; fi
  done
done

# A wrapper named ssh first on PATH that runs vorn: the vorn below ends at
# once with its line; the wrapper ran once, and neither it nor a vorn is
# left. With exec and without.
for form in exec child; do
  wrap=$HARNESS_DIR/loop-$form
  mkdir -m 755 "$wrap"
  runner="\"$vorn\" \"\$@\""
  [ $form = child ] || runner="exec $runner"
  printf '#!/bin/sh\necho $$ >>"%s/runs"\n%s\n' "$wrap" "$runner" >"$wrap/ssh"
  chmod 755 "$wrap/ssh"
  check_run "a wrapper named ssh that runs vorn ($form)" "$none" \
    env PATH="$wrap:$PATH" "$vorn" "$HARNESS_HOST" true
  check_expect 1 '' $'vorn: run as the ssh of a vorn: put the real ssh first on vorn\'s PATH\n'
  CHECK_NAME="the wrapper ($form) ran once and nothing is left"
  runs=$(wc -l <"$wrap/runs") left=
  for pid in $(cat "$wrap/runs"); do ! kill -0 "$pid" 2>/dev/null || left+=" $pid"; done
  if [ "$runs" -ne 1 ]; then check_fail "it ran $runs times"
  elif [ -n "$left" ]; then check_fail "alive:$left"
  else check_pass; fi
done

# A command on a host that runs vorn is below that host's ssh server, not
# below the vorn that called: it runs, as any call.
check_run "a vorn in a command on a host" "$none" \
  "$vorn" "$HARNESS_HOST" env "PATH=$HARNESS_PATH:$PATH" "$vorn" "$HARNESS_HOST" echo nested
check_expect 0 $'nested\n' ''

# The highest --command-limit through OpenSSH: the longest text within it
# that the encoding makes (a few bytes short at most) runs; one byte more in
# the word makes a text over it, which vorn refuses itself. ssh -tt puts the
# frame in the text with vornd.
limit=131071
word_of() { head -c "$1" /dev/zero | tr '\0' x; }
# text_bytes SIZE: the text's size for a word of SIZE bytes, as vorn's
# refusal under a limit of 1 tells it.
text_bytes() {
  local line
  line=$("$vorn" "${how_args[@]}" --command-limit 1 "$target" sh -c 'printf %s "$1" | wc -c' sh "$(word_of "$1")" 2>&1)
  line=${line#*a remote command text of }
  echo "${line%% bytes*}"
}
for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *} target=${login#* }
  case $shell in rbash | dash) ;; *) continue ;; esac
  for how in vornd --no-vornd; do
    how_args=(-tt)
    [ $how = vornd ] || how_args=(--no-vornd)
    # The largest word whose text fits: lo fits, hi does not.
    lo=1000 hi=$limit
    while [ $((hi - lo)) -gt 1 ]; do
      mid=$(((lo + hi) / 2))
      if [ "$(text_bytes $mid)" -le $limit ]; then lo=$mid; else hi=$mid; fi
    done
    bytes=$(text_bytes $lo) grown=$(text_bytes $hi)
    CHECK_NAME="[$shell] $how: a word of $lo bytes makes a text of $bytes bytes, the longest within $limit"
    if [ "$bytes" -le $limit ] && [ "$grown" -gt $limit ] && [ $((limit - bytes)) -lt 8 ]; then
      check_pass
    else
      check_fail "texts of $bytes and $grown bytes"
    fi
    check_run "[$shell] $how: a text of $bytes bytes runs" "$none" \
      "$vorn" "${how_args[@]}" --command-limit $limit "$target" sh -c 'printf %s "$1" | wc -c' sh "$(word_of $lo)"
    if [ "$CHECK_STATUS" = 0 ] && [ "$(tr -d '\r ' <"$CHECK_OUT")" = "$lo" ]; then
      check_pass
    else
      check_fail "status $CHECK_STATUS:"; head -c 300 "$CHECK_OUT"; head -c 300 "$CHECK_ERR"
    fi
    check_run "[$shell] $how: a text of $grown bytes is refused by vorn" "$none" \
      "$vorn" "${how_args[@]}" --command-limit $limit "$target" sh -c 'printf %s "$1" | wc -c' sh "$(word_of $hi)"
    check_expect_match 1 '' "^vorn: the command('s frame)? makes a remote command text of $grown bytes, over the limit of $limit"
  done
done

check_summary
