#!/bin/bash
# Ansible with vorn as its ssh, as the README gives it: the shipped wrapper
# vorn-sh as ansible_ssh_executable and the piped transfer, through OpenSSH,
# Dropbear and tinysshd with bash, fish and tcsh logins, one host of the
# inventory for each. One playbook (command, shell, copy, template,
# lineinfile, setup) runs with pipelining off, then on; the oracle is what
# each host's home then holds and what the modules answered, beside the
# recap. Ansible's connection sharing (ControlMaster, ControlPersist) stays
# on, as users have it; the masters are ended through their sockets.
# Ansible's home, its temporary files and the sockets are in the run's
# directory. As root only: skipped (77) otherwise, when VORN_E2E_OPT_OUT names root.
# Usage: ansible.sh VORND VORN
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/servers.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2")
e2e_root_or_skip "a throwaway user per login shell, whose home the checks read, Dropbear and tinysshd need root"
e2e_begin "$(dirname "$vornd")"
command -v ansible-playbook >/dev/null || { echo "needs ansible-playbook (ansible-core, scripts/packages.txt)"; exit 1; }
servers_with_logins bash fish tcsh || exit 1
CHECK_TIMEOUT=600

dir=$HARNESS_DIR/ansible
mkdir -m 755 "$dir" "$dir/home" "$dir/tmp" "$dir/cp" "$dir/client"
# The shipped wrapper runs the vorn it finds on PATH: the one under test.
ln -s "$vorn" "$dir/client/vorn"
vorn_sh=$(realpath "$E2E_LIB/../../wrappers/vorn-sh")

cat >"$dir/ansible.cfg" <<EOF
[defaults]
inventory = $dir/hosts
local_tmp = $dir/tmp
forks = 20
retry_files_enabled = False
interpreter_python = auto_silent
nocolor = True
[ssh_connection]
control_path_dir = $dir/cp
EOF
# Ansible wants a UTF-8 locale (C.UTF-8 is always there); the checks run in C.
export ANSIBLE_CONFIG=$dir/ansible.cfg HOME=$dir/home ANSIBLE_LOCAL_TEMP=$dir/tmp ANSIBLE_HOME=$dir/home/.ansible
unset ANSIBLE_INVENTORY ANSIBLE_PIPELINING ANSIBLE_SSH_PIPELINING

# One host per server and login, each line as the README's inventory line.
# A user's home is the same through every server: the files are named by host.
hosts=()
{
  echo '[all]'
  for server in "${SERVERS[@]}"; do
    for login in "${E2E_LOGINS[@]}"; do
      shell=${login%% *} user=${login#* } user=${user%@*}
      name=$server-$shell
      hosts+=("$name:$user")
      # tinysshd serves one session per connection and then closes it, so a
      # shared connection to it shares nothing, and the next call races the
      # master's end (plain ssh as well: "mux_client_request_alive: write
      # packet: Broken pipe"); its hosts do without.
      sharing=
      [ "$server" = tinysshd ] && sharing=" ansible_ssh_args='-C -o ControlMaster=no'"
      printf '%s ansible_host=%s ansible_user=%s ansible_ssh_executable=%s ansible_ssh_transfer_method=piped%s\n' \
        "$name" "$(servers_host "$server")" "$user" "$vorn_sh" "$sharing"
    done
  done
} >"$dir/hosts"

head -c 100000 /dev/urandom >"$dir/data"
printf '%s\n' 'host {{ inventory_hostname }}, user {{ ansible_user }}, run {{ run }}' >"$dir/page.j2"
cat >"$dir/site.yml" <<'EOF'
- hosts: all
  gather_facts: false
  tasks:
    - name: command, its words exact (Ansible itself expands $NAME here)
      command: printf '<%s>' 'a b' '*' ';' '"'
      register: words
    - assert:
        that: words.stdout == '<a b><*><;><">'
    - name: shell, a POSIX shell text whatever the login shell
      shell: 'echo "$(basename "$HOME") $((6 * 7))"; read line; echo "$line"; exit 3'
      args:
        stdin: from ansible
      register: text
      failed_when: text.rc != 3
    - assert:
        that: text.stdout_lines == [ansible_user ~ ' 42', 'from ansible']
    - name: copy
      copy:
        src: data
        dest: '~/copied-{{ run }}-{{ inventory_hostname }}'
        mode: '0640'
    - name: template
      template:
        src: page.j2
        dest: '~/page-{{ run }}-{{ inventory_hostname }}'
    - name: lineinfile
      lineinfile:
        path: '~/page-{{ run }}-{{ inventory_hostname }}'
        line: added by lineinfile
    - name: setup
      setup:
        gather_subset: min
    - assert:
        that:
          - ansible_user_id == ansible_user
          - ansible_env.HOME.endswith('/' ~ ansible_user)
EOF

# Ends the connections Ansible shares, through their sockets, by the real ssh.
end_masters() {
  local socket
  for socket in "$dir/cp"/*; do
    [ -S "$socket" ] || continue
    ssh -o ControlPath="$socket" -O exit unused >/dev/null 2>&1
  done
}
HARNESS_STOP_HOOKS=(end_masters "${HARNESS_STOP_HOOKS[@]}")

playbook() {
  local run=$1 pipelining=$2 entry name user home recap
  check_run "ansible-playbook, pipelining $pipelining" "$CHECK_EMPTY" \
    env PATH="$dir/client:$PATH" LC_ALL=C.UTF-8 ansible-playbook -vvv -e run="$run" -e ansible_pipelining="$pipelining" \
    "$dir/site.yml"
  cp "$CHECK_OUT" "$CHECK_DIR/$run.log"
  CHECK_NAME="ansible-playbook, pipelining $pipelining: status"
  if [ "$CHECK_STATUS" -eq 0 ]; then
    check_pass
  else
    check_fail "status $CHECK_STATUS"
    # What failed and why: ssh's lines in ansible's own words, then the end.
    grep -E -A4 'UNREACHABLE!|FAILED!|fatal:' "$CHECK_OUT" | head -60
    tail -40 "$CHECK_OUT"; tail -20 "$CHECK_ERR"
  fi
  # -vvv shows each file put on a host: the modules themselves only without pipelining.
  CHECK_NAME="ansible-playbook, pipelining $pipelining: modules put as files"
  local puts
  puts=$(grep -c 'PUT .* TO .*/AnsiballZ_' "$CHECK_OUT")
  if { [ "$pipelining" = true ] && [ "$puts" -eq 0 ]; } || { [ "$pipelining" = false ] && [ "$puts" -gt 0 ]; }; then
    check_pass
  else
    check_fail "$puts modules put"
  fi
  for entry in "${hosts[@]}"; do
    name=${entry%%:*} user=${entry#*:} home=$HARNESS_DIR/home/$user
    CHECK_NAME="$name, pipelining $pipelining: the recap"
    recap=$(grep -E "^$name +: " "$CHECK_OUT")
    if [[ $recap =~ ok=9\ +changed=[0-9]+\ +unreachable=0\ +failed=0 ]]; then check_pass; else check_fail "$recap"; fi
    CHECK_NAME="$name, pipelining $pipelining: the copied file, its mode"
    if cmp -s "$dir/data" "$home/copied-$run-$name" && [ "$(stat -c %a "$home/copied-$run-$name")" = 640 ]; then
      check_pass
    else
      check_fail "$(ls -l "$home/copied-$run-$name" 2>&1)"
    fi
    CHECK_NAME="$name, pipelining $pipelining: the template, a line added"
    want="host $name, user $user, run $run"$'\n'"added by lineinfile"
    if [ "$(cat "$home/page-$run-$name" 2>&1)" = "$want" ]; then check_pass; else check_fail "$(cat "$home/page-$run-$name" 2>&1)"; fi
  done
  CHECK_NAME="ansible-playbook, pipelining $pipelining: connections shared through vorn"
  if compgen -G "$dir/cp/*" >/dev/null; then check_pass; else check_fail "no control socket in $dir/cp"; fi
  end_masters
}

playbook off false
playbook on true
check_summary
