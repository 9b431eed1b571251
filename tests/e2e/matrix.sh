#!/bin/bash
# The matrix: vorn through every ssh server (OpenSSH, Dropbear, tinysshd), two
# ssh clients (OpenSSH's ssh, Dropbear's dbclient as ssh), every login shell
# and the ssh settings users have. In each cell: seeded argument vectors
# arrive byte for byte, statuses 0, 3 and 255, output and error apart, sh
# mode; and what each setting must keep.
# Usage: matrix.sh VORND VORN ARG_DUMP [--shells "bash dash ..."] [fidelity.py options]
#   fidelity.py options: --count N (vectors per cell), --compare (also plain
#   ssh, counted only), --jobs N, --seed N, --examples N
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/preamble.sh"
. "$here/ssh_settings.sh"
. "$here/servers.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2") dump=$(realpath "$3")
shift 3
shells=("${E2E_ALL_SHELLS[@]}")
passed=()
while [ $# -gt 0 ]; do
  if [ "$1" = --shells ] && [ $# -ge 2 ]; then
    read -r -a shells <<<"$2"
    shift 2
  else
    passed+=("$1")
    shift
  fi
done
# Dropbear's client is a client: two shells show it as well as eleven.
dbclient_shells=(dash zsh)

# The jump server and the connection masters go before the harness's server.
HARNESS_STOP_HOOKS+=(settings_stop)
e2e_begin "$(dirname "$vornd")" "$dump"
mkdir -m 755 "$HARNESS_DIR/calls"
none=$CHECK_EMPTY

# Every server and client the machine must have, unless VORN_E2E_OPT_OUT
# leaves it out; Dropbear and tinysshd run as root, as they are deployed.
servers=(sshd)
limits=()
if [ "$(id -u)" -ne 0 ]; then
  e2e_leave_out root "Dropbear, tinysshd and dbclient run only as root; OpenSSH's sshd alone" || exit 1
else
  servers_start_all dropbear tinysshd dbclient || exit 1
  for server in dropbear tinysshd; do
    ! servers_started "$server" || servers+=("$server")
  done
  # Dropbear drops connections beyond five unauthenticated ones from one address.
  [ -z "${HARNESS_HOST_DROPBEAR:-}" ] || limits=(--limit dropbear=4)
fi
settings_start || exit 1
e2e_make_logins "${shells[@]}" || exit 1
# Debian's /etc/shells lists neither posh nor busybox, so Dropbear would
# refuse those logins; a host that has them as login shells lists them.
for login in "${E2E_LOGINS[@]}"; do
  user=${login#* }
  user=${user%@*}
  [ "$user" = "${login#* }" ] || servers_allow_shell "$(getent passwd "$user" | cut -d: -f7)"
done

# user@alias for a login on another server: the same user, that server's alias.
on_server() {
  local login_host=$1 alias
  alias=$(servers_host "$2")
  if [ "$login_host" = "${login_host#*@}" ]; then echo "$alias"; else echo "${login_host%@*}@$alias"; fi
}

cells=()
settings_login=
for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *} host=${login#* }
  for server in "${servers[@]}"; do
    cells+=(--cell "$server, $shell" "$HARNESS_PATH" "$(on_server "$host" "$server")")
  done
  if [ -n "${HARNESS_PATH_DBCLIENT:-}" ] && [[ " ${dbclient_shells[*]} " == *" $shell "* ]]; then
    for server in "${servers[@]}"; do
      cells+=(--cell "$server, $shell, dbclient" "$HARNESS_PATH_DBCLIENT" "$(on_server "$host" "$server")")
    done
  fi
  # The settings are the client's: one login shell shows them.
  if [ -z "$settings_login" ] || [ "$shell" = bash ]; then settings_login=$host settings_shell=$shell; fi
done
for setting in "${SETTINGS_NAMES[@]}"; do
  cells+=(--cell "sshd, $settings_shell, $setting" "$(settings_dir "$setting")" "$settings_login")
done

# What each setting must keep, beyond the cell's vectors and checks.
# env "$(setting_path NAME)" CMD...: CMD with that setting's ssh first in PATH.
setting_path() { echo "PATH=$(settings_dir "$1"):$PATH"; }
# The first call becomes the master, which stays in the background; its
# caller must still end at once with its output captured, as must the
# shared call after it.
for call in "the first call" "a call through the master"; do
  check_run "ControlPersist: $call, its output captured" "$none" env "$(setting_path controlpersist)" \
    bash -c 'out=$("$1" "$2" echo hi 2>&1); printf "%s|" "$out"' _ "$vorn" "$settings_login"
  check_expect 0 'hi|' ''
done
check_run "ControlPersist: the master is still there" "$none" \
  "$(settings_dir controlpersist)/ssh" -O check "$settings_login"
check_expect_match 0 '' '^Master running'
check_run "SetEnv and SendEnv reach the command" "$none" env VORN_E2E_SENT='sent by SendEnv' \
  "$(setting_path setenv)" "$vorn" "$settings_login" printenv VORN_E2E_SET VORN_E2E_SENT
check_expect 0 $'set by SetEnv\nsent by SendEnv\n' ''
# RequestTTY force asks for a terminal; the command must still get none.
check_run "RequestTTY force: no terminal on the remote side" "$none" \
  env "$(setting_path requesttty)" "$vorn" "$settings_login" tty
check_expect 1 $'not a tty\n' ''
check_run "ProxyJump: a call" "$none" env "$(setting_path proxyjump)" "$vorn" "$settings_login" echo jumped
check_expect 0 $'jumped\n' ''
CHECK_NAME="ProxyJump: the call went through the jump server"
if grep -q "Accepted publickey" "$HARNESS_DIR/settings/jump/sshd.log"; then check_pass; else
  check_fail "the jump server's log shows no login"
fi
if [ "$HARNESS_IPV6" = 1 ]; then
  check_run "IPv6: the connection runs over ::1" "$none" \
    env "$(setting_path ipv6)" "$vorn" "$settings_login" printenv SSH_CONNECTION
  if [ "$CHECK_STATUS" = 0 ] && grep -qx '::1 [0-9]* ::1 [0-9]*' "$CHECK_OUT" && [ ! -s "$CHECK_ERR" ]; then
    check_pass
  else
    check_fail "status $CHECK_STATUS, SSH_CONNECTION $(cat "$CHECK_OUT"), stderr $(cat "$CHECK_ERR")"
  fi
else
  CHECK_NAME="IPv6: the connection runs over ::1"
  e2e_leave_out ipv6 "no IPv6 loopback on this machine" || check_fail "no IPv6 loopback to run it on"
fi

harness_run python3 "$here/fidelity.py" --vorn "$vorn" --dump "$HARNESS_DIR/bin/${dump##*/}" \
  --cwd "$HARNESS_DIR/calls" --checks "${limits[@]}" "${cells[@]}" "${passed[@]}" || CHECK_FAILED=$((CHECK_FAILED + 1))

# The connection master must go with its socket, and the jump server too
# (harness_stop calls settings_stop again, which is then harmless).
settings_stop
CHECK_NAME="nothing of the settings left running"
left=$(pgrep -f "$HARNESS_DIR/settings/" || true)
if [ -z "$left" ]; then check_pass; else check_fail "still running: $left"; fi

check_summary
