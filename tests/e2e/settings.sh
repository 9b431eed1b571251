#!/bin/bash
# vorn --env and --cd through OpenSSH, Dropbear and tinysshd, logged in with
# bash, fish, tcsh and rc: every value arrives byte for byte (blanks, quotes,
# "$", backslashes, newlines, "=", invalid UTF-8), a PATH set by --env decides
# the lookup, the directory is entered as given (absolute, relative to the
# login directory) or the command does not run (missing, a file, one the user
# may not enter), in exec and sh mode and with --stdin; --env NAME takes the
# caller's value. No server setting is needed for any of it.
# Usage: settings.sh VORND VORN
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/servers.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2")
shells=(bash fish tcsh rc)
e2e_begin "$(dirname "$vornd")"
mkdir -m 755 "$HARNESS_DIR/jobs"

servers_with_logins "${shells[@]}" || exit 1
servers=("${SERVERS[@]}")

# What every user may reach: a PATH directory of its own, a directory with a
# program to run as ./prog, a file, and a directory its users may not enter.
fixtures=$HARNESS_DIR/fixtures
mkdir -m 755 "$fixtures" "$fixtures/newbin" "$fixtures/app dir" "$fixtures/closed"
printf '#!/bin/sh\necho only in the new PATH\n' >"$fixtures/newbin/only-new"
printf '#!/bin/sh\necho "prog in $(pwd)"\n' >"$fixtures/app dir/prog"
chmod 755 "$fixtures/newbin/only-new" "$fixtures/app dir/prog"
printf 'a file\n' >"$fixtures/file"
chmod 644 "$fixtures/file"
# Owned by root, 700: the throwaway users may not enter it. Not as root, the
# one user is its owner and 000 keeps it out.
if [ "$(id -u)" -eq 0 ]; then chmod 700 "$fixtures/closed"; else chmod 000 "$fixtures/closed"; fi

# The values: one of each kind, then every byte value from 1 to 255 but "=".
values=("a b" "'single' \"double\"" '$HOME `id` $(id) ${x}' 'back\slash\\' $'new\nline\n' "x=y=z" $'\xff\xfe\x80 bad UTF-8'
  "" "  leading and trailing  " "%s %n" '!* ? [a] ~' "$(python3 -c 'import sys; sys.stdout.buffer.write(bytes(b for b in range(1, 256) if b != 10) + b"\n.")')")
env_args=() names=() want=
for i in "${!values[@]}"; do
  env_args+=(--env "V$i=${values[$i]}")
  names+=("V$i")
  want+=${values[$i]}$'\n'
done
printf '%s' "$want" >"$HARNESS_DIR/values.want"

check_expect_file() {
  local bad=0
  [ "$CHECK_STATUS" = "$1" ] || { check_fail "status $CHECK_STATUS, wanted $1"; bad=1; }
  cmp -s "$CHECK_OUT" "$2" || { check_fail "stdout differs from $2:"; check_show "$CHECK_OUT"; bad=1; }
  [ ! -s "$CHECK_ERR" ] || { check_fail "stderr: $(head -c 300 "$CHECK_ERR")"; bad=1; }
  [ $bad -eq 0 ] && check_pass
}

# cell SERVER SHELL USER@HOST HOME: the checks of one server and login shell.
cell() {
  local server=$1 shell=$2 target=$3 home=$4 label="$1, $2" rel="rel-$1"
  check_run "$label: every value byte for byte (printenv)" "$CHECK_EMPTY" \
    "$vorn" "${env_args[@]}" "$target" printenv "${names[@]}"
  check_expect_file 0 "$HARNESS_DIR/values.want"
  check_run "$label: sh mode sees the values as they are" "$CHECK_EMPTY" \
    "$vorn" --sh --env "A=${values[2]}" --env "B=${values[4]}" "$target" 'printf "[%s][%s]" "$A" "$B"'
  check_expect 0 "[${values[2]}][${values[4]}]" ''
  check_run "$label: a later --env of a name wins" "$CHECK_EMPTY" "$vorn" --env A=1 --env A=2 "$target" printenv A
  check_expect 0 $'2\n' ''
  check_run "$label: --env NAME takes vorn's own value" "$CHECK_EMPTY" \
    env "SECRET=${values[1]} ${values[6]}" "$vorn" --env SECRET "$target" printenv SECRET
  check_expect 0 "${values[1]} ${values[6]}"$'\n' ''

  check_run "$label: --env PATH finds a program only in the new PATH" "$CHECK_EMPTY" \
    "$vorn" --env "PATH=$fixtures/newbin" "$target" only-new
  check_expect 0 $'only in the new PATH\n' ''
  check_run "$label: --env PATH does not find one only in the old" "$CHECK_EMPTY" \
    "$vorn" --env "PATH=$fixtures/newbin" "$target" true
  check_expect 1 '' $'vornd: exec: "true": executable file not found in $PATH\n'
  check_run "$label: without it, the new PATH's program is not found" "$CHECK_EMPTY" "$vorn" "$target" only-new
  check_expect 1 '' $'vornd: exec: "only-new": executable file not found in $PATH\n'

  check_run "$label: --cd an absolute directory" "$CHECK_EMPTY" "$vorn" --cd "$fixtures/app dir" "$target" pwd
  check_expect 0 "$fixtures/app dir"$'\n' ''
  check_run "$label: ./prog found in the directory" "$CHECK_EMPTY" "$vorn" --cd "$fixtures/app dir" "$target" ./prog
  check_expect 0 "prog in $fixtures/app dir"$'\n' ''
  check_run "$label: make a directory in the login directory" "$CHECK_EMPTY" "$vorn" "$target" mkdir -p "$rel/sub"
  check_expect 0 '' ''
  check_run "$label: --cd a relative directory, from the login directory" "$CHECK_EMPTY" \
    "$vorn" --cd "$rel/sub" "$target" pwd
  check_expect 0 "$home/$rel/sub"$'\n' ''
  check_run "$label: --cd in sh mode, with --env" "$CHECK_EMPTY" \
    "$vorn" --sh --cd "$rel" --env "A=${values[0]}" "$target" 'pwd; echo "$A"'
  check_expect 0 "$home/$rel"$'\n'"${values[0]}"$'\n' ''
  printf 'the input\n' >"$CHECK_DIR/input"
  check_run "$label: --cd and --env with --stdin" "$CHECK_DIR/input" \
    "$vorn" -I --cd "$rel" --env A=1 "$target" sh -c 'pwd; echo $A; cat'
  check_expect 0 "$home/$rel"$'\n1\nthe input\n' ''
  check_run "$label: --cd a missing directory runs nothing" "$CHECK_EMPTY" \
    "$vorn" --cd "$rel/missing" "$target" touch made
  check_expect 1 '' "vornd: cd \"$rel/missing\": no such file or directory"$'\n'
  check_run "$label: --cd a file runs nothing" "$CHECK_EMPTY" "$vorn" --cd "$fixtures/file" "$target" touch made
  check_expect 1 '' "vornd: cd \"$fixtures/file\": not a directory"$'\n'
  check_run "$label: --cd a directory that may not be entered runs nothing" "$CHECK_EMPTY" \
    "$vorn" --sh --cd "$fixtures/closed" "$target" 'touch made'
  check_expect 1 '' "vornd: cd \"$fixtures/closed\": permission denied"$'\n'
  CHECK_NAME="$label: nothing was made anywhere"
  if [ -e "$home/made" ] || [ -e "$home/$rel/missing" ]; then check_fail "a command ran"; else check_pass; fi
}

job() {
  local shell=$1 target=$2 server prefix= home=$HOME user
  if [ "$target" != "${target#*@}" ]; then
    user=${target%@*} prefix=$user@ home=$HARNESS_DIR/home/$user
  fi
  CHECK_DIR=$HARNESS_DIR/jobs/$shell
  mkdir -m 755 "$CHECK_DIR"
  for server in "${servers[@]}"; do
    cell "$server" "$shell" "$prefix$(servers_host "$server")" "$home"
  done
  check_summary
  echo "$shell: $SECONDS s"
}

echo "set up after $SECONDS s"
# Refused by the client before ssh starts: once, not per server.
CHECK_DIR=$HARNESS_DIR/jobs/client
mkdir -m 755 "$CHECK_DIR"
check_run "--env of an unset name" "$CHECK_EMPTY" env -u VORN_UNSET_X "$vorn" --env VORN_UNSET_X nowhere.invalid true
check_expect 1 '' $'vorn: --env "VORN_UNSET_X": "VORN_UNSET_X" is not set in vorn\'s environment\n'
check_run "--env with an empty name" "$CHECK_EMPTY" "$vorn" --env =x nowhere.invalid true
check_expect 1 '' $'vorn: --env "=x": the variable\'s name is empty\n'
client_failed=$CHECK_FAILED

background=()
for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *}
  job "$shell" "${login#* }" >"$HARNESS_DIR/jobs/$shell.log" 2>&1 &
  background+=($! "$HARNESS_DIR/jobs/$shell.log")
done
failed=0
[ "$client_failed" -eq 0 ] || failed=1
check_jobs_wait "${background[@]}" || failed=1
e2e_report_left_out
[ $failed -eq 0 ]
