#!/bin/bash
# vorn's command line through the real ssh and OpenSSH's server: ssh's own
# options reach ssh (-p, -l, -i, -F, -o, -G, flags), --vornd names a vornd
# outside the login PATH, and no hostile word in the host's place turns on
# the caller: `vorn "$W" ls -l /tmp`, where "ls" is a host that answers, never
# runs a local program and never ends with 0; behind "--" the host rule
# refuses every such word.
# Runs in network, process and mount namespaces of its own (root), so that a
# host name that the config does not know is looked up nowhere; else 77.
# Usage: command_line.sh VORND VORN
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../fleet/fleet_netns.sh"
fleet_enter_netns "$0" "$@"
fleet_netns_setup || exit 1
. "$here/preamble.sh"
. "$here/servers.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2")
e2e_begin "$(dirname "$vornd")"
none=$CHECK_EMPTY
d=$CHECK_DIR
port=$(awk '$1 == "Host" && $2 == "vorn-test" { getline; print $2; exit }' "$HARNESS_DIR/ssh_config")
key=$(cut -d' ' -f1,2 "$HARNESS_DIR/host_ed25519.pub")
# "ls" is a host that answers, so that a word that shifts the host to "ls"
# meets a real server.
servers_add_alias ls "$port" "$key" || exit 1
# $$ is the namespace's own (1): the run's directory names the user instead.
user=vorn-cl-$(printf '%s' "${HARNESS_DIR##*.}" | tr 'A-Z' 'a-z' | tr -dc 'a-z0-9')
harness_add_user "$user" /bin/bash || exit 1
home=$HARNESS_DIR/home/$user
host=$user@$HARNESS_HOST

# ssh's options, each form, through the real ssh to the server.
# 127.0.0.1 is not in the config: its own key, user and port come from the options.
check_run "-p PORT -l USER -i KEY -o ... to a name the config does not know" "$none" \
  "$vorn" -p"$port" -l "$user" -i "$HARNESS_DIR/id_ed25519" -oIdentitiesOnly=yes -o "UserKnownHostsFile $HARNESS_DIR/known_hosts" \
  -o HostKeyAlias=vorn-test -oBatchMode=yes -q -4 127.0.0.1 sh -c 'echo "$USER"'
check_expect 0 "$user"$'\n' ''
sed -e "s/^Host vorn-test\$/Host renamed/" -e "s/^Host vorn-test vorn-test-nopath vorn-test-closed\$/Host renamed/" \
  "$HARNESS_DIR/ssh_config" >"$d/own_config"
check_run "-F FILE: another ssh_config" "$none" "$vorn" -F "$d/own_config" -l "$user" renamed sh -c 'echo "$USER"'
check_expect 0 "$user"$'\n' ''
check_run "grouped flags and an option behind them" "$none" "$vorn" -4qo "User $user" "$HARNESS_HOST" id -un
check_expect 0 "$user"$'\n' ''
check_run "-G prints ssh's configuration with the options given, as git asks it" "$none" \
  "$vorn" -p 2222 -l someone -G "$HARNESS_HOST"
if [ "$CHECK_STATUS" -eq 0 ] && grep -qx 'port 2222' "$CHECK_OUT" && grep -qx 'user someone' "$CHECK_OUT" &&
  grep -qx 'hostname 127.0.0.1' "$CHECK_OUT"; then
  check_pass
else
  check_fail "status $CHECK_STATUS; $(head -c 300 "$CHECK_OUT") $(head -c 300 "$CHECK_ERR")"
fi
check_run "-G for a host that does not resolve fails as ssh does" "$none" "$vorn" -G -o 'Hostname %' "$HARNESS_HOST"
if [ "$CHECK_STATUS" -ne 0 ]; then check_pass; else check_fail "status 0"; fi

# --vornd: a vornd that the login's PATH does not hold.
mkdir -p "$home/.local/bin" && cp "$vornd" "$home/.local/bin/vornd" && chown -R "$user:$user" "$home/.local"
check_run "--vornd relative to the login directory" "$none" "$vorn" --vornd .local/bin/vornd \
  "$user@$HARNESS_HOST_NOPATH" echo found
check_expect 0 $'found\n' ''
check_run "without --vornd the login PATH has none, nor ~/.local/lib/vorn: 127" "$none" "$vorn" "$user@$HARNESS_HOST_NOPATH" echo found
check_expect_match 127 '' '^vornd: not installed on this host .*: run vorn --install HOST$'

# The recipes for work that outlives the call: setsid -f and exec setsid
# return while the job runs on; plain setsid waits for the job.
for recipe in 'setsid -f sleep 60 >job.log 2>&1' 'exec setsid sleep 60 >job.log 2>&1'; do
  check_run "[$recipe] returns while the job runs on" "$none" "$vorn" --sh "$host" "$recipe"
  check_expect 0 '' ''
  CHECK_NAME="[$recipe]: the job runs on after the call"
  if job=$(pgrep -u "$user" -x sleep); then check_pass; kill $job; else check_fail "no sleep of $user runs"; fi
done
check_run "[setsid sleep 2 >/dev/null 2>&1] waits for the job" "$none" "$vorn" --sh "$host" 'setsid sleep 2 >/dev/null 2>&1'
check_expect 0 '' ''
CHECK_NAME="[setsid sleep 2]: the job ended before the call"
if pgrep -u "$user" -x sleep >/dev/null; then check_fail "the job still runs"; else check_pass; fi

# The hostile words: none runs the marker's command or ends with 0.
marker=$d/marker
hostile=(
  "-oProxyCommand=touch $marker" "-o ProxyCommand touch $marker" "-oproxycommand=touch $marker"
  "-oLocalCommand=touch $marker" "-oPermitLocalCommand=yes" "-oKnownHostsCommand=touch $marker"
  "-oXAuthLocation=$d/xauth" "-Jtouch $marker" "-J;touch $marker"
  -o -V -h --help --version -G -F/dev/null -l -p1 "-E $d/ssh-log" -t -tt -N -f -s -W -O -Q -n -v -4 -q -T
  "-oForkAfterAuthentication=yes" "-oSessionType=none" "-oStdinNull=yes" "-oRequestTTY=force"
  "-oRemoteCommand=true" "--vornd=true" "--vornd=/bin/true" "--cd=/" "--env=PATH=/nowhere" "--command-limit=1"
  --sh -I -- "-- " - ""
)
printf '#!/bin/sh\ntouch %s\n' "$marker" >"$d/xauth" && chmod 755 "$d/xauth"
for w in "${hostile[@]}"; do
  rm -f "$marker"
  CHECK_TIMEOUT=20 check_run "hostile host word [$w]" "$none" env DISPLAY=:0 "$vorn" "$w" ls -l /tmp
  if [ -e "$marker" ]; then
    check_fail "a local program ran (status $CHECK_STATUS)"
  elif [ "$CHECK_STATUS" -eq 0 ]; then
    check_fail "ended with 0; stdout: $(head -c 200 "$CHECK_OUT")"
  else
    CHECK_NAME="$CHECK_NAME: status $CHECK_STATUS" && check_pass
  fi
  [ -z "$w" ] && continue
  check_run "behind \"--\": [$w] refused by the host rule" "$none" "$vorn" -- "$w" ls
  check_expect_match 1 '' '^vorn: host ".*" begins with "-", and ssh would read it as an option$'
done

check_summary
