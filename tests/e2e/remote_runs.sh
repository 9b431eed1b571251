#!/bin/bash
# vorn through a real OpenSSH server and each login shell: statuses, streams,
# a large output, sh mode, the daemon's messages and ssh's own failures.
# Usage: remote_runs.sh VORND VORN
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

vornd=$1 vorn=$2
e2e_begin "$(dirname "$vornd")"
none=$CHECK_EMPTY

e2e_make_logins "${E2E_ALL_SHELLS[@]}" || exit 1

# 64 MiB that the remote side reads from a file and sends back.
big=$CHECK_DIR/big
head -c $((64 << 20)) /dev/urandom >"$big"
chmod 644 "$big"
big_sum=$(sha256sum <"$big")
long_word=$(head -c 100000 /dev/zero | tr '\0' x)
printf 'local input that must stay unread\n' >"$CHECK_DIR/local-input"

# What a host with no vornd says, whatever the login shell: the line that
# looks for vornd names the remedy, and ends with 127.
missing_line='vornd: not installed on this host (no vornd on the login PATH or in ~/.local/lib/vorn): vorn --install -- HOST puts one there, or call with --no-vornd'

for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *} host=${login#* }
  t="[$shell]"

  check_run "$t exit 0" "$none" "$vorn" "$host" true
  check_expect 0 '' ''
  check_run "$t exit 42" "$none" "$vorn" "$host" sh -c 'exit 42'
  check_expect 42 '' ''
  check_run "$t killed by a signal" "$none" "$vorn" "$host" sh -c 'kill -9 $$'
  check_expect 255 '' ''
  check_run "$t stdout and stderr apart" "$none" "$vorn" "$host" sh -c 'echo out; echo err >&2; exit 3'
  check_expect 3 $'out\n' $'err\n'
  check_run "$t words with blanks, quotes, \$HOME and a glob" "$none" \
    "$vorn" "$host" printf '<%s>\n' 'a  b' "it's" '"q"' '$HOME' '*' ';' '\'
  check_expect 0 $'<a  b>\n<it\'s>\n<"q">\n<$HOME>\n<*>\n<;>\n<\\>\n' ''
  check_run "$t sh mode" "$none" "$vorn" --sh "$host" 'echo $((6*7));' 'exit 5'
  check_expect 5 $'42\n' ''
  check_run "$t exec mode without words" "$none" "$vorn" "$host" --
  check_expect 1 '' $'vornd: exec mode with no args\n'
  check_run "$t program not found" "$none" "$vorn" "$host" nosuch
  check_expect 1 '' $'vornd: exec: "nosuch": executable file not found in $PATH\n'
  check_run "$t a 100000-byte word" "$none" "$vorn" "$host" sh -c 'printf %s "$1" | wc -c' sh "$long_word"
  check_expect 0 $'100000\n' ''
  # The command's input is the daemon's, read to its end; the client's own stays unread.
  check_run "$t local input neither sent nor read" "$CHECK_DIR/local-input" \
    bash -c '"$1" "$2" cat && cat' _ "$vorn" "$host"
  check_expect 0 $'local input that must stay unread\n' ''

  check_run "$t 64 MiB of output" "$none" "$vorn" "$host" cat "$big"
  if [ "$CHECK_STATUS" -ne 0 ] || [ -s "$CHECK_ERR" ]; then
    check_fail "status $CHECK_STATUS, stderr: $(head -c 300 "$CHECK_ERR")"
  elif [ "$(sha256sum <"$CHECK_OUT")" != "$big_sum" ]; then
    check_fail "output of $(stat -c %s "$CHECK_OUT") bytes differs from the file of $((64 << 20))"
  else
    check_pass
  fi
  rm -f "$CHECK_OUT"

  # No vornd on the login PATH, none installed in the home: one line, 127.
  nopath_host=$HARNESS_HOST_NOPATH
  [ "$host" = "${host#*@}" ] || nopath_host="${host%@*}@$HARNESS_HOST_NOPATH"
  check_run "$t vornd not on the login PATH" "$none" "$vorn" "$nopath_host" true
  check_expect 127 '' "$missing_line"$'\n'
done

check_run "a host that does not answer" "$none" "$vorn" "$HARNESS_HOST_CLOSED" true
check_expect_match 255 '' '^ssh: connect to host 127\.0\.0\.1 port [0-9]+: Connection refused'
# ssh options given with -o reach the real ssh in front of the host, so they
# win over the configuration: the closed host's port replaced by the open one,
# and the user replaced by one the server does not have.
open_port=$(awk -v host="$HARNESS_HOST" '$1 == "Host" && $2 == host && NF == 2 { getline; print $2; exit }' \
  "$HARNESS_DIR/ssh_config")
check_run "-o Port= in front of the host" "$none" "$vorn" -o "Port=$open_port" "$HARNESS_HOST_CLOSED" echo hi
check_expect 0 $'hi\n' ''
check_run "-o User= in front of the host" "$none" "$vorn" "-oUser=vorn-nosuch-user" -o BatchMode=yes \
  "$HARNESS_HOST" true
check_expect_match 255 '' 'Permission denied'
# A host word that ssh would read as an option is refused before ssh starts;
# only behind "--" is it the host, in front of it vorn reads its options.
check_run "a host word that looks like an option" "$none" \
  "$vorn" -- "-oProxyCommand=touch $CHECK_DIR/proxy-ran" true
check_expect 1 '' "vorn: host \"-oProxyCommand=touch $CHECK_DIR/proxy-ran\" begins with \"-\", and ssh would read it as an option"$'\n'
if [ -e "$CHECK_DIR/proxy-ran" ]; then check_fail "ssh took the host word as an option"; fi

check_summary
