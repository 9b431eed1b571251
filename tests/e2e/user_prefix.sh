#!/bin/bash
# A new user's first hour, as the README writes it: a throwaway user without
# root builds vorn from its own copy of the sources and installs it with
# `cmake --install build --prefix ~/.local`, then, with only ~/.local/bin added to the PATH
# and the hosts named in its own ~/.ssh/config (each with a User of its own,
# none of them the caller's name), runs
#   - every row of the README's table of tools (rsync, git, a local script,
#     scp -O -S vorn-sh, Ansible, GNU parallel, borg, Mercurial, pdsh) and
#     the README's pdsh wrapper, each as the README prints it;
#   - each command that vorn prints for the user to type: a host without
#     vornd names `vorn --install -- HOST`, which, typed with the host, puts
#     one there; `--no-vornd`, on a second host that never gets one; the
#     --install refused without "--", whose line is the command to type;
#   - the misuse line of a value-taking option that took the host;
#   - the completions from ~/.local: bash's (bash-completion's own loader,
#     the command's name and the host's paths behind the host), zsh's with
#     the README's fpath line, fish's.
# Through OpenSSH's sshd on loopback, logins with bash.
# Usage: user_prefix.sh VORND VORN SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2") source=$(realpath "$3")
e2e_root_or_skip "a throwaway caller and throwaway logins need root"
for tool in cmake rsync git scp parallel borg hg pdsh ansible zsh fish runuser; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/packages.txt)"; exit 1; }
done
completion_lib=/usr/share/bash-completion/bash_completion
[ -r "$completion_lib" ] || { echo "needs $completion_lib (bash-completion, scripts/packages.txt)"; exit 1; }
readme=$source/README.md
e2e_begin "$(dirname "$vornd")"
none=$CHECK_EMPTY
CHECK_TIMEOUT=600

# What the install needs on a host whose login PATH has only the tools.
for tool in od sha256sum chmod mv wc ls id uname; do
  ln -sf "$(PATH=/usr/bin:/bin type -P "$tool")" "$HARNESS_DIR/tools/$tool" || exit 1
done

caller=vorn$$-caller one=vorn$$-one two=vorn$$-two bare=vorn$$-bare never=vorn$$-never
for user in "$caller" "$one" "$two" "$bare" "$never"; do
  harness_add_user "$user" /bin/bash || exit 1
done
home() { echo "$HARNESS_DIR/home/$1"; }
chome=$(home "$caller")
port=$(awk '$1 == "Host" && $2 == "vorn-test" { getline; print $2; exit }' "$HARNESS_DIR/ssh_config")
nopath=$(awk '$1 == "Host" && $2 == "vorn-test-nopath" { getline; print $2; exit }' "$HARNESS_DIR/ssh_config")

# The caller's own ssh files: web1 and web2 reach logins with vornd on their
# PATH, bare1 and bare2 logins whose PATH has none.
install -d -m 700 -o "$caller" -g "$caller" "$chome/.ssh" "$chome/work"
install -m 600 -o "$caller" -g "$caller" "$HARNESS_DIR/id_ed25519" "$chome/.ssh/id_ed25519"
install -m 644 -o "$caller" -g "$caller" "$HARNESS_DIR/known_hosts" "$chome/.ssh/known_hosts"
cat >"$chome/.ssh/config" <<EOF
Host web1
  User $one
Host web2
  User $two
Host bare1
  User $bare
  Port $nopath
Host bare2
  User $never
  Port $nopath
Host *
  HostName 127.0.0.1
  Port $port
  HostKeyAlias vorn-test
  IdentityFile ~/.ssh/id_ed25519
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile ~/.ssh/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  UpdateHostKeys no
  CheckHostIP no
  BatchMode yes
  PreferredAuthentications publickey
  KexAlgorithms curve25519-sha256
  LogLevel ERROR
  ControlMaster no
  ControlPath none
EOF
chown "$caller:" "$chome/.ssh/config" && chmod 600 "$chome/.ssh/config"

# as_caller SCRIPT [ARG...]: the words of a check_run that runs SCRIPT with
# bash, as the caller, in ~/work, with a bare environment of its own.
as_caller() {
  caller_words=(runuser -u "$caller" -- env -i HOME="$chome" USER="$caller" LOGNAME="$caller" SHELL=/bin/bash
    PATH="$chome/.local/bin:/usr/local/bin:/usr/bin:/bin" LC_ALL=C.UTF-8 TERM=dumb
    bash -c "cd ~/work || exit 1; $1" bash "${@:2}")
}

# check_done STATUS [OUT]: the status, and the standard output when given;
# what a tool says on standard error (git's "Cloning into", borg's notes) is
# its own, shown only when the check fails.
check_done() {
  local bad=0
  [ "$CHECK_STATUS" = "$1" ] || { check_fail "status $CHECK_STATUS, wanted $1"; bad=1; }
  if [ $# -ge 2 ] && [ "$(cat "$CHECK_OUT"; echo x)" != "${2}x" ]; then
    check_fail "stdout differs; wanted:"; printf '%s' "$2" >"$CHECK_DIR/want"
    check_show "$CHECK_DIR/want"; echo "  got:"; check_show "$CHECK_OUT"; bad=1
  fi
  if [ $bad -eq 0 ]; then check_pass; else echo "  stderr:"; head -20 "$CHECK_ERR"; fi
}

# The table's line for TOOL, as the README prints it, but for the names of
# this run: admin@ is the login of web1, 2222 its port.
readme_row() {
  awk -F'|' -v tool="$1" '$2 == " " tool " " { print $4; exit }' "$readme" |
    sed -e 's/^ *`//' -e 's/`.*$//' -e "s/admin@/$one@/g" -e "s/2222/$port/g"
}

# The user's own copy of the sources, as a clone would be: the tree under
# test may lie where no other user can read (a checkout under /root).
install -d -m 755 -o "$caller" -g "$caller" "$chome/vorn"
tar -C "$source" --exclude=./build --exclude='./build-*' --exclude=./.git --exclude=./release -cf - . |
  tar -x -C "$chome/vorn" --no-same-owner && chown -R "$caller:" "$chome/vorn" || exit 1
as_caller 'cmake -S ~/vorn -B ~/build -DVORN_TESTS=OFF >/dev/null && cmake --build ~/build -j 2 >/dev/null &&
  cmake --install ~/build --prefix ~/.local >/dev/null && command -v vorn vorn-sh'
check_run "cmake --install build --prefix ~/.local, as the user" "$none" "${caller_words[@]}"
check_done 0 "$chome/.local/bin/vorn"$'\n'"$chome/.local/bin/vorn-sh"$'\n'
version=$("$chome/.local/bin/vorn" --version) version=${version#vorn }
case $(uname -m) in
  x86_64) arch=amd64 ;; aarch64) arch=arm64 ;; riscv64) arch=riscv64 ;; s390x) arch=s390x ;; ppc64le) arch=ppc64el ;;
  *) echo "FAIL: no Debian name known for $(uname -m)"; exit 1 ;;
esac

# --- The commands vorn prints for the user to type.

missing='vornd: not installed on this host (no vornd on the login PATH or in ~/.local/lib/vorn): vorn --install -- HOST puts one there, or call with --no-vornd'
as_caller 'vorn bare1 true'
check_run "a host without vornd says how to get one" "$none" "${caller_words[@]}"
check_expect 127 '' "$missing"$'\n'
typed=$(sed -n 's/.*: \(vorn --install -- HOST\) puts one there.*/\1/p' "$CHECK_ERR")
typed=${typed/HOST/bare1}
as_caller "$typed"
check_run "its remedy, typed with the host: $typed" "$none" "${caller_words[@]}"
check_expect 0 "vorn: installed vornd $version ($arch) in ~/.local/lib/vorn/vornd on bare1"$'\n' ''
as_caller "vorn bare1 printf '[%s]\n' 'a b' '\$HOME' '*' ''"
check_run "then the call runs there, every word exact" "$none" "${caller_words[@]}"
check_expect 0 $'[a b]\n[$HOME]\n[*]\n[]\n' ''

as_caller "vorn --no-vornd bare2 printf '[%s]\n' 'a b' '\$HOME' '' '*'"
check_run "the other remedy, --no-vornd, on a host that never gets one" "$none" "${caller_words[@]}"
check_expect 0 $'[a b]\n[$HOME]\n[]\n[*]\n' ''
CHECK_NAME="--no-vornd wrote nothing on that host"
if [ -e "$(home "$never")/.local" ]; then check_fail "$(find "$(home "$never")/.local")"; else check_pass; fi

as_caller 'vorn --install -o ConnectTimeout=30 bare1'
check_run "--install without \"--\" prints the command to type" "$none" "${caller_words[@]}"
check_expect 1 '' 'vorn: option "--install" takes its host behind "--": vorn --install -o ConnectTimeout=30 -- bare1'$'\n'
typed=$(sed -n 's/.*takes its host behind "--": //p' "$CHECK_ERR")
as_caller "$typed"
check_run "that command, typed as printed" "$none" "${caller_words[@]}"
check_expect 0 "vorn: vornd $version ($arch) is already in ~/.local/lib/vorn/vornd on bare1"$'\n' ''

as_caller 'vorn --cd web1 pwd'
check_run "a value-taking option that took the host is named" "$none" "${caller_words[@]}"
check_expect 1 '' 'vorn: option "--cd" took "web1" for its value, which left "pwd" as the host and no command'$'\n''vorn: missing command arguments'$'\n'

# --- The README's table of tools, each row as printed.

# The fixtures: local files in ~/work, and on the hosts what a row reads.
mkdir -p "$chome/work/site/sub dir" "$chome/work/data"
printf 'one\n' >"$chome/work/site/a file.txt"
printf 'two\n' >"$chome/work/site/sub dir/b"
head -c 50000 /dev/urandom >"$chome/work/data/random"
printf 'notes\n' >"$chome/work/notes.txt"
printf '%s\n' 'printf "<%s>\n" "$@"' >"$chome/work/local-script.sh"
chown -R "$caller:" "$chome/work"
for user in "$one" "$two"; do
  mkdir -p "$(home "$user")/logs" "$(home "$user")/data" "$(home "$user")/docs"
  printf 'log\n' >"$(home "$user")/logs/l"
done
git init -q --bare "$(home "$one")/repo.git"
git -C "$HARNESS_DIR" -c init.defaultBranch=main init -q seed &&
  printf 'seed\n' >"$HARNESS_DIR/seed/f" && git -C "$HARNESS_DIR/seed" add f &&
  git -C "$HARNESS_DIR/seed" -c user.name=t -c user.email=t@example.invalid commit -qm seed &&
  git -C "$HARNESS_DIR/seed" push -q "$(home "$one")/repo.git" HEAD:refs/heads/main &&
  git -C "$(home "$one")/repo.git" symbolic-ref HEAD refs/heads/main
HGRCPATH=/dev/null hg init "$(home "$one")/hg repo"
for user in "$one" "$two"; do chown -R "$user:" "$(home "$user")"; done

same_tree() {
  CHECK_NAME=$1
  if diff -r "$2" "$3" >"$CHECK_DIR/diff" 2>&1; then check_pass; else check_fail "$(head -5 "$CHECK_DIR/diff")"; fi
}
drop_perl_locale_warning() {
  sed -i -e '/^perl: warning: /d' -e '/^\t[A-Z_]* = /d' \
    -e '/^    are supported and installed on your system\.$/d' "$CHECK_ERR"
}

row=$(readme_row rsync)
as_caller "$row"
check_run "rsync: $row" "$none" "${caller_words[@]}"
check_expect 0 '' ''
same_tree "rsync: the tree arrived" "$chome/work/site" "$(home "$one")/site copy"

row=$(readme_row git)
as_caller "$row && git -C repo log --format=%s"
check_run "git: $row" "$none" "${caller_words[@]}"
check_done 0 $'seed\n'

row=$(readme_row "a local script")
as_caller "$row"
check_run "a local script: $row" "$none" "${caller_words[@]}"
check_expect 0 $'<arg1>\n<arg 2>\n' ''

row=$(readme_row "scp, old protocol")
as_caller "$row"
check_run "scp: $row" "$none" "${caller_words[@]}"
check_expect 0 '' ''
same_tree "scp: the file arrived" "$chome/work/notes.txt" "$(home "$one")/docs/notes.txt"

# Ansible's row is an inventory line; its copy module goes through vorn-sh
# and the piped transfer. No connection is shared, so nothing is left.
row=$(readme_row Ansible)
as_caller 'printf "[all]\n%s\n" "$1" >inventory &&
  ANSIBLE_SSH_ARGS= ANSIBLE_PYTHON_INTERPRETER=auto_silent ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
  ansible -i inventory web1 -m copy -a "src=notes.txt dest=~/from-ansible" >ansible.log 2>&1 || { cat ansible.log; exit 1; }' \
  "$row"
check_run "Ansible: the inventory line $row" "$none" "${caller_words[@]}"
check_expect 0 '' ''
same_tree "Ansible: the file it copied" "$chome/work/notes.txt" "$(home "$one")/from-ansible"

row=$(readme_row "GNU parallel")
as_caller "$row | LC_ALL=C sort"
check_run "GNU parallel: $row" "$none" "${caller_words[@]}"
drop_perl_locale_warning
check_expect 0 "$(printf 'data\t%s\tdata\nlogs\t%s\tlogs\n' "$(du -sh "$(home "$one")/data" | cut -f1)" \
  "$(du -sh "$(home "$one")/logs" | cut -f1)")"$'\n' ''

row=$(readme_row borg)
as_caller "BORG_RSH='vorn -I' borg init -e none ssh://$one@web1:$port/~/backup && $row && BORG_RSH='vorn -I' borg list --short ssh://$one@web1:$port/~/backup"
check_run "borg: $row" "$none" "${caller_words[@]}"
check_done 0 $'today\n'

row=$(readme_row Mercurial)
as_caller "HGRCPATH=/dev/null $row -q && test -d 'hg repo/.hg'"
check_run "Mercurial: $row" "$none" "${caller_words[@]}"
check_done 0

# pdsh: the README's wrapper, made as the README makes it, then the row; a
# second run prints each host's login, which ~/.ssh/config chose.
wrapper=$(awk '/^  mkdir -p ~\/.local\/lib\/vorn-pdsh$/ { on = 1 } on && /^  ```$/ { exit } on' "$readme" | sed 's/^  //')
as_caller "$wrapper"
check_run "pdsh: the README's wrapper named ssh" "$none" "${caller_words[@]}"
check_expect 0 '' ''
row=$(readme_row pdsh)
as_caller "$row | LC_ALL=C sort"
check_run "pdsh: $row" "$none" "${caller_words[@]}"
check_done 0
CHECK_NAME="pdsh: both hosts answered with their uptime"
if grep -Eq '^web1: .*load average' "$CHECK_OUT" && grep -Eq '^web2: .*load average' "$CHECK_OUT" &&
  [ "$(wc -l <"$CHECK_OUT")" -eq 2 ]; then check_pass; else check_fail "$(cat "$CHECK_OUT")"; fi
as_caller "${row% uptime} 'id -un' | LC_ALL=C sort"
check_run "pdsh: each host's own User" "$none" "${caller_words[@]}"
check_expect 0 "web1: $one"$'\n'"web2: $two"$'\n' ''

# --- The completions from ~/.local, set up as the README says.

# bash-completion loads vorn's on demand from ~/.local/share; behind the
# host come the commands (vorn-sh is one from ~/.local/bin), and the host's
# paths, asked of web1 (the caller's ~/work holds no such names).
as_caller '. "$1" && __load_completion vorn && complete -p vorn &&
  complete_line() {
    COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMPREPLY=()
    printf -v COMP_LINE "%s " "$@"; COMP_LINE=${COMP_LINE% }; COMP_POINT=${#COMP_LINE}
    _vorn vorn "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  }
  complete_line vorn web1 vorn-s
  complete_line vorn web1 ls ./lo
  complete_line vorn web1 ls logs/
  complete_line vorn --cd logs web1 cat ./
  complete_line vorn bare2 ls ./l' "$completion_lib"
check_run "bash: the completion from ~/.local, commands and the host's paths" "$none" "${caller_words[@]}"
check_expect 0 $'complete -F _vorn vorn\nvorn-sh\n./logs/\nlogs/l\n./l\n\n' ''
fpath_line=$(grep -m1 '^fpath=(~/.local/share/zsh/site-functions' "$readme" | sed 's/ *#.*//')
as_caller "zsh -f -c '$fpath_line; autoload -Uz compinit; compinit -u -D; print -r -- \$_comps[vorn]'"
check_run "zsh: the README's line $fpath_line" "$none" "${caller_words[@]}"
check_expect 0 $'_vorn\n' ''
as_caller "fish -c 'complete -C\"vorn --no-v\"' | cut -f1"
check_run "fish: the completion from ~/.local" "$none" "${caller_words[@]}"
check_expect 0 $'--no-vornd\n' ''

check_summary
