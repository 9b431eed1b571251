#!/bin/bash
# vorn as the ssh of the tools that call ssh, each recipe as the README gives
# it, through OpenSSH, Dropbear and tinysshd with bash, fish, tcsh and rc
# logins: rsync push and pull with -e 'vorn -I --sh' (host, user@host, a
# port; names with blanks, a glob and ~) and with -s -e 'vorn -I'; git clone
# and push over ssh://HOST:PORT/~/repo and HOST:path with
# GIT_SSH_COMMAND='vorn -I --sh'; a local script run remotely with sh -s.
# Usage: ssh_tools.sh VORND VORN
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/servers.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2")
e2e_begin "$(dirname "$vornd")"
none=$CHECK_EMPTY
for tool in rsync git; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/packages.txt)"; exit 1; }
done
servers_with_logins bash fish tcsh rc || exit 1
servers=("${SERVERS[@]}")
sshd_port=$(awk '$1 == "Host" && $2 == "vorn-test" { getline; print $2; exit }' "$HARNESS_DIR/ssh_config")
port_of() {
  case $1 in
    sshd) echo "$sshd_port" ;; dropbear) echo "$HARNESS_DROPBEAR_PORT" ;; tinysshd) echo "$HARNESS_TINYSSHD_PORT" ;;
  esac
}

# The tree that travels: a name with blanks, a glob's matches, a nested file.
src=$HARNESS_DIR/src
mkdir -p "$src/sub dir"
printf 'one\n' >"$src/a file.txt"
printf 'two\n' >"$src/b.txt"
printf 'three\n' >"$src/sub dir/c"
head -c 100000 /dev/urandom >"$src/random"
chmod -R a+rX "$src"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.invalid
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
unset GIT_SSH GIT_SSH_VARIANT

same_tree() {
  CHECK_NAME=$1
  if diff -r "$2" "$3" >"$CHECK_DIR/diff" 2>&1; then check_pass; else check_fail "$(head -5 "$CHECK_DIR/diff")"; fi
}

cell() {
  local server=$1 shell=$2 user=$3 alias port home label w
  alias=$(servers_host "$server") port=$(port_of "$server") home=$HARNESS_DIR/home/$user
  label="$server, $shell"
  w=$CHECK_DIR/$server
  mkdir -p "$w"

  # rsync in sh mode: rsync quotes its arguments for a POSIX shell.
  check_run "$label: rsync push to user@host:" "$none" rsync -a -e "$vorn -I --sh" "$src/" "$user@$alias:dst $server/"
  check_expect 0 '' ''
  same_tree "$label: the pushed tree" "$src" "$home/dst $server"
  check_run "$label: rsync pull from user@host:~/" "$none" rsync -a -e "$vorn -I --sh" "$user@$alias:~/dst $server/" "$w/pulled/"
  check_expect 0 '' ''
  same_tree "$label: the pulled tree" "$src" "$w/pulled"
  check_run "$label: rsync pull of a glob, the port with -p" "$none" \
    rsync -a -e "$vorn -I --sh -p $port" "$user@$alias:dst $server/*.txt" "$w/glob/"
  check_expect 0 '' ''
  CHECK_NAME="$label: the glob's matches, and only they"
  if [ "$(cd "$w/glob" && ls | tr '\n' '|')" = "a file.txt|b.txt|" ]; then check_pass; else check_fail "$(ls "$w/glob")"; fi
  # rsync -s: the names travel inside rsync's protocol, the command in exec mode.
  check_run "$label: rsync -s -e 'vorn -I', push" "$none" rsync -a -s -e "$vorn -I" "$src/" "$user@$alias:secluded $server/"
  check_expect 0 '' ''
  same_tree "$label: the tree pushed with -s" "$src" "$home/secluded $server"
  # rsync passes "-l user" for user@host.
  check_run "$label: rsync with -l from user@ and a host alone" "$none" \
    rsync -a -e "$vorn -I --sh" "$src/b.txt" "$user@$alias:b-$server"
  check_expect 0 '' ''
  same_tree "$label: the file" "$src/b.txt" "$home/b-$server"

  # git over ssh://HOST:PORT/~/path and HOST:path.
  check_run "$label: a bare repository" "$none" "$vorn" "$user@$alias" git init -q --bare "repo-$server.git"
  check_expect 0 '' ''
  rm -rf "$w/clone"
  check_run "$label: git clone ssh://user@host:PORT/~/repo" "$none" \
    env GIT_SSH_COMMAND="$vorn -I --sh" git clone -q "ssh://$user@$alias:$port/~/repo-$server.git" "$w/clone"
  check_expect_match 0 '' '^(warning: You appear to have cloned an empty repository\.)?$'
  check_run "$label: git push" "$none" bash -c 'cd "$1" && echo hi >f && git add f && git commit -qm "from $2" &&
    GIT_SSH_COMMAND="$3 -I --sh" git push -q origin HEAD:refs/heads/main' _ "$w/clone" "$label" "$vorn"
  check_expect 0 '' ''
  check_run "$label: git clone host:path, the pushed commit" "$none" bash -c \
    'GIT_SSH_COMMAND="$1 -I --sh" git clone -q -b main "$2:repo-$3.git" "$4" && git -C "$4" log --format=%s' \
    _ "$vorn" "$user@$alias" "$server" "$w/clone2"
  check_expect 0 "from $label"$'\n' ''

  # A local script, run remotely, with arguments.
  printf '%s\n' 'printf "<%s>\n" "$@"' 'echo "read: $(cat)"' >"$w/script"
  check_run "$label: vorn -I H sh -s -- ARG... < script" "$w/script" "$vorn" -I "$user@$alias" sh -s -- 'a b' '$HOME' '*'
  check_expect 0 $'<a b>\n<$HOME>\n<*>\nread: \n' ''
}

job() {
  local shell=$1 user=$2 server
  CHECK_DIR=$HARNESS_DIR/jobs/$shell
  mkdir -p -m 755 "$CHECK_DIR"
  for server in "${servers[@]}"; do cell "$server" "$shell" "$user"; done
  check_summary
}

mkdir -m 755 "$HARNESS_DIR/jobs"
background=()
for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *} user=${login#* } user=${user%@*}
  job "$shell" "$user" >"$HARNESS_DIR/jobs/$shell.log" 2>&1 &
  background+=($! "$HARNESS_DIR/jobs/$shell.log")
done
failed=0
check_jobs_wait "${background[@]}" || failed=1
e2e_report_left_out
[ $failed -eq 0 ]
