#!/bin/bash
# vorn as the ssh of the tools that call ssh, each recipe as the README gives
# it, through OpenSSH, Dropbear and tinysshd with bash, fish, tcsh and rc
# logins: rsync push and pull with -e 'vorn -I --sh' (host, user@host, a
# port; names with blanks, a glob and ~) and with -s -e 'vorn -I'; git clone
# and push over ssh://HOST:PORT/~/repo and HOST:path with
# GIT_SSH_COMMAND='vorn -I --sh' and GIT_SSH_VARIANT=ssh (or ssh.variant);
# a local script run remotely with sh -s; scp -O -S vorn-sh (the shipped
# wrapper); GNU parallel --ssh 'vorn -I --sh'; borg with BORG_RSH='vorn -I';
# Mercurial with ui.ssh='vorn -I --sh'; pdsh -R ssh through a wrapper named
# ssh, across the three servers at once. Ansible has a script of its own
# (ansible.sh).
# Usage: ssh_tools.sh VORND VORN
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/servers.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2")
e2e_begin "$(dirname "$vornd")"
none=$CHECK_EMPTY
for tool in rsync git scp parallel borg hg pdsh; do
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
# Mercurial and borg read nothing of the machine's or the caller's settings,
# and keep their caches and keys in the run's directory.
export HGRCPATH=/dev/null HGPLAIN=1 HGUSER=t BORG_BASE_DIR=$HARNESS_DIR/borg BORG_PASSPHRASE=
unset BORG_RSH BORG_REPO
# The shipped wrapper runs the vorn it finds on PATH: the one under test.
vorn_sh=$E2E_LIB/../../wrappers/vorn-sh
mkdir -m 755 "$HARNESS_DIR/client"
ln -s "$vorn" "$HARNESS_DIR/client/vorn"
# pdsh runs a program named ssh: the README's wrapper, word for word, which
# runs vorn with the caller's PATH less its own directory, on which ssh is
# the real one (here the harness's, with its config) and vorn the client's.
mkdir -m 755 "$HARNESS_DIR/pdsh-ssh"
awk '/^  #!\/bin\/sh$/ { on = 1 } on && /^  EOF$/ { exit } on' "$E2E_LIB/../../README.md" | sed 's/^  //' \
  >"$HARNESS_DIR/pdsh-ssh/ssh"
chmod 755 "$HARNESS_DIR/pdsh-ssh/ssh"
grep -q 'exec vorn' "$HARNESS_DIR/pdsh-ssh/ssh" || { echo "FAIL: no pdsh wrapper found in the README"; exit 1; }

same_tree() {
  CHECK_NAME=$1
  if diff -r "$2" "$3" >"$CHECK_DIR/diff" 2>&1; then check_pass; else check_fail "$(head -5 "$CHECK_DIR/diff")"; fi
}

# perl on the remote side (GNU parallel's) warns when the login shell sets a
# locale the machine has not generated (fish sets LC_CTYPE): that is the
# host's, as through ssh, not the recipe's.
drop_perl_locale_warning() {
  sed -i -e '/^perl: warning: /d' -e '/^\t[A-Z_]* = /d' \
    -e '/^    are supported and installed on your system\.$/d' "$CHECK_ERR"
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

  # git over ssh://HOST:PORT/~/path and HOST:path. Told that its ssh is
  # OpenSSH's kind, git passes the port as -p without asking ssh -G.
  check_run "$label: a bare repository" "$none" "$vorn" "$user@$alias" git init -q --bare "repo-$server.git"
  check_expect 0 '' ''
  rm -rf "$w/clone"
  check_run "$label: git clone ssh://user@host:PORT/~/repo, GIT_SSH_VARIANT=ssh" "$none" \
    env GIT_SSH_COMMAND="$vorn -I --sh" GIT_SSH_VARIANT=ssh \
    git clone -q "ssh://$user@$alias:$port/~/repo-$server.git" "$w/clone"
  check_expect_match 0 '' '^(warning: You appear to have cloned an empty repository\.)?$'
  check_run "$label: git push" "$none" bash -c 'cd "$1" && echo hi >f && git add f && git commit -qm "from $2" &&
    GIT_SSH_COMMAND="$3 -I --sh" GIT_SSH_VARIANT=ssh git push -q origin HEAD:refs/heads/main' _ "$w/clone" "$label" "$vorn"
  check_expect 0 '' ''
  check_run "$label: git -c ssh.variant=ssh clone host:path, the pushed commit" "$none" bash -c \
    'GIT_SSH_COMMAND="$1 -I --sh" git -c ssh.variant=ssh clone -q -b main "$2:repo-$3.git" "$4" &&
     git -C "$4" log --format=%s' _ "$vorn" "$user@$alias" "$server" "$w/clone2"
  check_expect 0 "from $label"$'\n' ''

  # scp's old protocol (-O) through the shipped wrapper: its remote names are
  # shell text, as with ssh (a blank escaped, a glob).
  check_run "$label: scp -O -S vorn-sh, push" "$none" \
    env PATH="$HARNESS_DIR/client:$PATH" scp -O -S "$vorn_sh" "$src/a file.txt" "$user@$alias:scp\\ $server.txt"
  check_expect 0 '' ''
  same_tree "$label: the file scp pushed" "$src/a file.txt" "$home/scp $server.txt"
  check_run "$label: scp -O -rp -P PORT, a tree pushed" "$none" \
    env PATH="$HARNESS_DIR/client:$PATH" scp -O -S "$vorn_sh" -rp -P "$port" "$src" "$user@$alias:scp-tree-$server"
  check_expect 0 '' ''
  same_tree "$label: the tree scp pushed" "$src" "$home/scp-tree-$server"
  mkdir -p "$w/scp-glob"
  check_run "$label: scp -O, a glob pulled" "$none" \
    env PATH="$HARNESS_DIR/client:$PATH" scp -O -S "$vorn_sh" "$user@$alias:scp-tree-$server/*.txt" "$w/scp-glob/"
  check_expect 0 '' ''
  CHECK_NAME="$label: the glob's matches scp pulled, and only they"
  if [ "$(cd "$w/scp-glob" && ls | tr '\n' '|')" = "a file.txt|b.txt|" ]; then check_pass; else check_fail "$(ls "$w/scp-glob")"; fi

  # GNU parallel sends each job as shell text for the login shell it finds.
  # -j1: left to itself, parallel first opens as many logins at once as the
  # host has processors, more than Dropbear takes from one address while
  # they authenticate (5), and drops the jobs it then cannot start.
  check_run "$label: parallel --ssh 'vorn -I --sh'" "$none" \
    parallel --will-cite -j1 -k --ssh "$vorn -I --sh" -S "$user@$alias" "printf '<%s>\\n' {}" ::: 'a b' '$HOME' '*'
  drop_perl_locale_warning
  check_expect 0 $'<a b>\n<$HOME>\n<*>\n' ''
  check_run "$label: parallel --pipe, the input to each job" "$none" bash -c \
    'printf "l1\nl2\nl3\n" | parallel --will-cite -j1 -k --ssh "$1 -I --sh" -S "$2" --pipe -N2 "wc -l"' _ "$vorn" "$user@$alias"
  drop_perl_locale_warning
  check_expect 0 $'2\n1\n' ''

  # borg speaks on the input of its own command, given as words.
  local repo="ssh://$user@$alias:$port/~/borg-$server"
  check_run "$label: borg init, BORG_RSH='vorn -I'" "$none" env BORG_RSH="$vorn -I" borg init -e none "$repo"
  check_expect 0 '' ''
  check_run "$label: borg create" "$none" bash -c 'cd "$1" && BORG_RSH="$2 -I" borg create "$3::one" .' \
    _ "$src" "$vorn" "$repo"
  check_expect 0 '' ''
  mkdir -p "$w/borg"
  check_run "$label: borg extract" "$none" bash -c 'cd "$1" && BORG_RSH="$2 -I" borg extract "$3::one"' \
    _ "$w/borg" "$vorn" "$repo"
  check_expect 0 '' ''
  same_tree "$label: the tree borg restored" "$src" "$w/borg"

  # Mercurial gives its remote command as shell text: a path with a blank, ~.
  check_run "$label: a Mercurial repository" "$none" "$vorn" "$user@$alias" hg init "hg $server"
  check_expect 0 '' ''
  rm -rf "$w/hg"
  check_run "$label: hg clone ssh://user@host:PORT/path, ui.ssh='vorn -I --sh'" "$none" \
    hg -q --config ui.ssh="$vorn -I --sh" clone "ssh://$user@$alias:$port/hg $server" "$w/hg"
  check_expect 0 '' ''
  check_run "$label: hg push" "$none" bash -c 'cd "$1" && echo hi >f && hg -q add f && hg -q commit -m "from $2" &&
    hg -q --config ui.ssh="$3 -I --sh" push' _ "$w/hg" "$label" "$vorn"
  check_expect 0 '' ''
  check_run "$label: hg clone ssh://user@host/~/path, the pushed commit" "$none" bash -c \
    'hg -q --config ui.ssh="$1 -I --sh" clone "ssh://$2/~/hg $3" "$4" && hg -R "$4" log -T "{desc}\n"' \
    _ "$vorn" "$user@$alias" "$server" "$w/hg2"
  check_expect 0 "from $label"$'\n' ''

  # A local script, run remotely, with arguments.
  printf '%s\n' 'printf "<%s>\n" "$@"' 'echo "read: $(cat)"' >"$w/script"
  check_run "$label: vorn -I H sh -s -- ARG... < script" "$w/script" "$vorn" -I "$user@$alias" sh -s -- 'a b' '$HOME' '*'
  check_expect 0 $'<a b>\n<$HOME>\n<*>\nread: \n' ''
}

# pdsh -R ssh runs the wrapper named ssh first on PATH, with the arguments
# PDSH_SSH_ARGS gives it: vorn's --sh among them, the servers all at once.
# The harness's config names no User, so -l%u gives pdsh's -l here; the
# README's row, each host with its User from ~/.ssh/config and no -l%u, runs
# in user_prefix.sh.
pdsh_all() {
  local shell=$1 user=$2 server alias hosts= want=
  for server in "${servers[@]}"; do
    alias=$(servers_host "$server")
    hosts+=${hosts:+,}$alias
    want+="$alias: <a b>"$'\n'"$alias: <$HARNESS_DIR/home/$user>"$'\n'
  done
  check_run "$shell: pdsh -R ssh, PDSH_SSH_ARGS='--sh -l%u %h', every server" "$none" \
    env PATH="$HARNESS_DIR/pdsh-ssh:$HARNESS_DIR/client:$PATH" PDSH_SSH_ARGS='--sh -l%u %h' \
    pdsh -S -R ssh -l "$user" -w "$hosts" 'printf "<%s>\n" "a b" "$HOME"'
  # The hosts answer in any order, each its lines in order.
  sort -s -t: -k1,1 -o "$CHECK_OUT" "$CHECK_OUT"
  check_expect 0 "$(printf '%s' "$want" | sort -s -t: -k1,1)"$'\n' ''
  # Without --sh, pdsh's command words arrive one word for one word.
  check_run "$shell: pdsh -R ssh, PDSH_SSH_ARGS='-l%u %h', words exact" "$none" \
    env PATH="$HARNESS_DIR/pdsh-ssh:$HARNESS_DIR/client:$PATH" PDSH_SSH_ARGS='-l%u %h' \
    pdsh -S -R ssh -l "$user" -w "$(servers_host sshd)" printf '<%s>\n' 'a b' '$HOME' '*'
  check_expect 0 "$(servers_host sshd): <a b>"$'\n'"$(servers_host sshd): <\$HOME>"$'\n'"$(servers_host sshd): <*>"$'\n' ''
  check_run "$shell: pdsh -S, the remote status" "$none" \
    env PATH="$HARNESS_DIR/pdsh-ssh:$HARNESS_DIR/client:$PATH" PDSH_SSH_ARGS='--sh -l%u %h' \
    pdsh -S -R ssh -l "$user" -w "$(servers_host sshd)" 'exit 3'
  check_expect_match 3 '' 'ssh exited with exit code 3'
}

job() {
  local shell=$1 user=$2 server
  CHECK_DIR=$HARNESS_DIR/jobs/$shell
  mkdir -p -m 755 "$CHECK_DIR"
  for server in "${servers[@]}"; do cell "$server" "$shell" "$user"; done
  pdsh_all "$shell" "$user"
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
