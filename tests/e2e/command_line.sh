#!/bin/bash
# vorn's command line through the real ssh and the real servers: the options
# people pass every day reach ssh and work through OpenSSH's server, Dropbear
# and tinysshd (-F with one's own config, -F /dev/null, -i -p -l, -J, -4Cq,
# -v, the everyday -o keywords, a shared connection); --vornd names a vornd
# outside the login PATH; and no hostile word turns on the caller, neither in
# the host's place (`vorn "$W" ls ...`, where "ls" is a host that answers) nor
# as the user's own ssh config. The oracle is the effect: a sentinel file
# never created (locally or by the remote command), a victim file unchanged
# (content and time), no port listening while the call runs (the remote
# command, on this same machine, looks at /proc/net/tcp{,6} itself), and
# never status 0 (the probe the calls run ends with 7). Behind "--" the host
# rule refuses every such word. And a value given as --env NAME is in no
# process's arguments while the call runs; -n reaches ssh under -t.
# Runs in network, process and mount namespaces of its own (root), so that a
# host name that the config does not know is looked up nowhere; else 77.
# Usage: command_line.sh VORND VORN SENTINEL_LIBRARY
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../fleet/fleet_netns.sh"
fleet_enter_netns "$0" "$@"
fleet_netns_setup || exit 1
. "$here/preamble.sh"
. "$here/servers.sh"
. "$here/ssh_settings.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2") library=$(realpath "$3")
HARNESS_STOP_HOOKS+=(settings_stop)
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
servers_start_all dropbear tinysshd || exit 1
servers_allow_shell /bin/bash
settings_start_jump || exit 1

# Where a sentinel may appear: the caller (root) and the remote command (the
# user) can both create files there.
mkdir -m 1777 "$d/m" || exit 1
marker=$d/m/marker
victim=$d/victim
printf 'what the victim file holds\n' >"$victim" && touch -d '2001-02-03 04:05:06' "$victim"
victim_state() { printf '%s %s\n' "$(sha256sum <"$victim")" "$(stat -c '%Y %s' "$victim")"; }
victim_before=$(victim_state)
# A port nobody listens on, which the forwarding words name; in /proc/net/tcp
# as four upper-case hex digits.
fport=$(harness_free_port) || exit 1
fhex=$(printf '%04X' "$fport")
# The command the calls run, on this same machine: says whether the port
# listens while the call runs, that it ran, and ends with 7.
probe=$d/probe.sh
cat >"$probe" <<'EOF'
#!/bin/sh
for p in "$@"; do
  awk -v p=":$p" '$4 == "0A" && substr($2, length($2) - 4) == p' /proc/net/tcp /proc/net/tcp6 | grep -q . &&
    echo "LISTENING $p"
done
echo ran
exit 7
EOF
chmod 755 "$probe"

# check_effect: after a check_run of a hostile call, the oracle. Status 0 is
# never right, as the probe ends with 7; when the probe ran, nothing listened.
check_effect() {
  if [ -e "$marker" ]; then
    check_fail "a sentinel was left: a program ran or a library was loaded (status $CHECK_STATUS)"
  elif [ "$(victim_state)" != "$victim_before" ]; then
    check_fail "the victim file changed (status $CHECK_STATUS)"
  elif grep -q '^LISTENING' "$CHECK_OUT"; then
    check_fail "a port listened during the call"
  elif [ "$CHECK_STATUS" -eq 0 ]; then
    check_fail "ended with 0; stdout: $(head -c 200 "$CHECK_OUT")"
  else
    CHECK_NAME="$CHECK_NAME: status $CHECK_STATUS" && check_pass
  fi
  rm -f "$marker"
}

# ---------------------------------------------------------------------------
# Everyday use, through every server.

# own_config FILE LINE...: a config file of the caller's, the lines first (the
# first value ssh obtains wins), then the aliases "mybox" (the server's
# address, port, host key alias and user) and "jumpbox" (the jump server).
own_config() {
  local file=$1
  shift
  {
    printf '%s\n' "$@"
    printf '%s\n' "Host mybox" "  HostName 127.0.0.1" "  Port $box_port" "  User $user" "  HostKeyAlias $box_alias" \
      "Host jumpbox" "  HostName 127.0.0.1" "  Port $SETTINGS_JUMP_PORT" "  User root" "  HostKeyAlias vorn-test" \
      "Host *" "  IdentityFile $HARNESS_DIR/id_ed25519" "  IdentitiesOnly yes" "  IdentityAgent none" \
      "  UserKnownHostsFile $HARNESS_DIR/known_hosts" "  GlobalKnownHostsFile /dev/null" \
      "  StrictHostKeyChecking yes" "  UpdateHostKeys no" "  BatchMode yes" "  KexAlgorithms curve25519-sha256"
  } >"$file"
  chmod 600 "$file"
}

# check_expect_jumped OUT: a call through the jump server (-J, ProxyJump, a
# ProxyCommand running ssh -W) printed OUT and ended with 0. Behind tinysshd
# ssh may instead end with its own 255 once the command has ended, and vorn
# passes that on: tinysshd ends the connection as soon as the client's channel
# close reaches it, the jump server passes the end on, and the proxy (ssh -W)
# ends with it; the client writes its closing message to the proxy only after
# the channel close, and fails with "send disconnect" when the proxy has gone
# by then. Which comes first is the scheduler's; OpenSSH's and Dropbear's
# servers wait for the client's closing message, so there only 0 is right.
check_expect_jumped() {
  if [ "$server" = tinysshd ] && [ "$CHECK_STATUS" = 255 ] && [ "$(cat "$CHECK_OUT"; echo x)" = "${1}x" ] &&
    [ "$(cat "$CHECK_ERR"; echo x)" = $'client_loop: send disconnect: Broken pipe\r\nx' ]; then
    CHECK_NAME="$CHECK_NAME: ran; ssh's own 255 after it, the proxy gone before the closing message" && check_pass
  else
    check_expect 0 "$1" ''
  fi
}

for server in sshd "${SERVERS_STARTED[@]}"; do
  alias=$(servers_host "$server")
  box_alias=$alias
  box_port=$("$HARNESS_SSH" -F "$HARNESS_DIR/ssh_config" -G "$alias" | awk '$1 == "port" { print $2 }')
  cfg=$d/own-$server
  own_config "$cfg"
  check_run "[$server] -F own config and a Host alias" "$none" "$vorn" -F "$cfg" mybox id -un
  check_expect 0 "$user"$'\n' ''
  check_run "[$server] -F /dev/null, -4Cq -i -p -l and the everyday -o keywords" "$none" \
    "$vorn" -F /dev/null -4Cq -i "$HARNESS_DIR/id_ed25519" -p "$box_port" -l "$user" \
    -o UserKnownHostsFile="$HARNESS_DIR/known_hosts" -o StrictHostKeyChecking=yes -o BatchMode=yes \
    -o ConnectTimeout=30 -o ServerAliveInterval=5 -o IdentitiesOnly=yes -o LogLevel=ERROR -o Compression=yes \
    -o HostKeyAlias="$alias" -o CheckHostIP=no -o IdentityAgent=none -o KexAlgorithms=curve25519-sha256 \
    127.0.0.1 sh -c 'echo "$USER"; exit 3'
  check_expect 3 "$user"$'\n' ''
  check_run "[$server] -o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no" "$none" \
    "$vorn" -F "$cfg" -o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no -o LogLevel=ERROR mybox echo ok
  check_expect 0 $'ok\n' ''
  check_run "[$server] -v: ssh's debug lines appear" "$none" "$vorn" -v -F "$cfg" mybox echo ok
  if [ "$CHECK_STATUS" -eq 0 ] && [ "$(cat "$CHECK_OUT")" = ok ] && grep -q '^debug1: ' "$CHECK_ERR"; then
    check_pass
  else
    check_fail "status $CHECK_STATUS, stdout $(head -c 100 "$CHECK_OUT"), stderr $(head -c 300 "$CHECK_ERR")"
  fi
  check_run "[$server] -J through a jump server" "$none" "$vorn" -F "$cfg" -J jumpbox mybox echo jumped
  check_expect_jumped $'jumped\n'
  own_config "$d/own-$server-jump" "Host mybox" "  ProxyJump jumpbox"
  check_run "[$server] ProxyJump in one's own config" "$none" "$vorn" -F "$d/own-$server-jump" mybox echo jumped
  check_expect_jumped $'jumped\n'
  # A user's ProxyCommand, their own way to reach a host, still runs.
  rm -f "$d/proxy_ran"
  own_config "$d/own-$server-proxy" "Host mybox" \
    "  ProxyCommand sh -c 'touch $d/proxy_ran; exec $HARNESS_SSH -F $d/own-$server-proxy -W %h:%p jumpbox'"
  check_run "[$server] ProxyCommand in one's own config" "$none" "$vorn" -F "$d/own-$server-proxy" mybox echo proxied
  check_expect_jumped $'proxied\n'
  CHECK_NAME="[$server] the config's ProxyCommand ran"
  if [ -e "$d/proxy_ran" ]; then check_pass; else check_fail "no trace of it"; fi
  # A shared connection as Ansible makes it: the first call leaves a master.
  masters=$d/masters-$server
  mkdir -m 700 "$masters"
  for call in first second; do
    check_run "[$server] ControlMaster=auto, ControlPath, ControlPersist: the $call call" "$none" \
      bash -c 'out=$("$@" 2>&1); printf "%s|" "$out"' _ "$vorn" -F "$cfg" -o ControlMaster=auto \
      -o "ControlPath=$masters/%C" -o ControlPersist=60 mybox echo shared
    check_expect 0 'shared|' ''
  done
  # tinysshd serves one channel a connection and ends with it: no master
  # outlives a call there, and each call connects anew.
  if [ "$server" != tinysshd ]; then
    check_run "[$server] the master runs" "$none" "$HARNESS_SSH" -F "$cfg" -o "ControlPath=$masters/%C" -O check mybox
    check_expect_match 0 '' '^Master running'
    "$HARNESS_SSH" -F "$cfg" -o "ControlPath=$masters/%C" -O exit mybox 2>/dev/null
  fi
  if [ "$server" = sshd ]; then
    check_run "[$server] SendEnv" "$none" env VORN_E2E_SENT=sent "$vorn" -F "$cfg" -o SendEnv=VORN_E2E_SENT mybox \
      printenv VORN_E2E_SENT
    check_expect 0 $'sent\n' ''
  fi
done
# SendEnv needs a server that takes the variable: OpenSSH's (AcceptEnv);
# tinysshd takes none and Dropbear only a few.
CHECK_NAME="the jump server's log shows the jumps"
if [ "$(grep -c 'Accepted publickey' "$HARNESS_DIR/settings/jump/sshd.log")" -ge $((3 * (1 + ${#SERVERS_STARTED[@]}))) ]; then
  check_pass
else
  check_fail "$(grep -c 'Accepted publickey' "$HARNESS_DIR/settings/jump/sshd.log") logins"
fi
box_alias=vorn-test box_port=$port

# ssh's options, each form, through the real ssh to the server.
check_run "grouped flags and an option behind them" "$none" "$vorn" -4qo "User $user" "$HARNESS_HOST" id -un
check_expect 0 "$user"$'\n' ''
check_run "-2 is taken and changes nothing" "$none" "$vorn" -2 "$host" echo two
check_expect 0 $'two\n' ''

# --vornd: a vornd that the login's PATH does not hold.
mkdir -p "$home/.local/bin" && cp "$vornd" "$home/.local/bin/vornd" && chown -R "$user:$user" "$home/.local"
check_run "--vornd relative to the login directory" "$none" "$vorn" --vornd .local/bin/vornd \
  "$user@$HARNESS_HOST_NOPATH" echo found
check_expect 0 $'found\n' ''
check_run "without --vornd the login PATH has none, nor ~/.local/lib/vorn: 127" "$none" "$vorn" "$user@$HARNESS_HOST_NOPATH" echo found
check_expect_match 127 '' '^vornd: not installed on this host .*: vorn --install -- HOST puts one there, or call with --no-vornd$'

# The recipes for work that outlives the call: setsid -f and exec setsid
# return while the job runs on; plain setsid waits for the job.
for recipe in 'setsid -f sleep 60 >job.log 2>&1' 'exec setsid sleep 60 >job.log 2>&1'; do
  check_run "[$recipe] returns while the job runs on" "$none" "$vorn" --sh "$host" "$recipe"
  check_expect 0 '' ''
  CHECK_NAME="[$recipe]: the job runs on after the call"
  # setsid -f returns from its fork before the child has become sleep.
  if wait_until pgrep -u "$user" -x sleep >/dev/null; then
    check_pass
    kill $(pgrep -u "$user" -x sleep)
  else
    check_fail "no sleep of $user runs"
  fi
done
check_run "[setsid sleep 2 >/dev/null 2>&1] waits for the job" "$none" "$vorn" --sh "$host" 'setsid sleep 2 >/dev/null 2>&1'
check_expect 0 '' ''
CHECK_NAME="[setsid sleep 2]: the job ended before the call"
if pgrep -u "$user" -x sleep >/dev/null; then check_fail "the job still runs"; else check_pass; fi

# ---------------------------------------------------------------------------
# The oracles see what they are to see: plain ssh, given what vorn refuses,
# loads the library, runs the command and listens on the port.
check_run "oracle: ssh -oPKCS11Provider=LIB loads the library" "$none" env VORN_SENTINEL="$marker" \
  "$HARNESS_SSH" -F "$HARNESS_DIR/ssh_config" -oPKCS11Provider="$library" ls true
CHECK_NAME="$CHECK_NAME (status $CHECK_STATUS)"
if [ -e "$marker" ]; then check_pass; else check_fail "no sentinel: the library test would show nothing"; fi
rm -f "$marker"
check_run "oracle: ssh -L PORT:... listens while the command runs" "$none" \
  "$HARNESS_SSH" -F "$HARNESS_DIR/ssh_config" -L "$fport:127.0.0.1:$port" ls sh "$probe" "$fhex"
check_expect 7 "LISTENING $fhex"$'\nran\n' ''
check_run "oracle: ssh -F /dev/stdin reads the frame as its config" "$none" env VORN_SENTINEL="$marker" \
  bash -c 'printf "Match exec \"touch %s\"\n" "$1" | "$2" -F /dev/stdin -G ls' _ "$marker" "$HARNESS_SSH"
CHECK_NAME="$CHECK_NAME (status $CHECK_STATUS)"
if [ -e "$marker" ]; then check_pass; else check_fail "no sentinel"; fi
rm -f "$marker"

# ---------------------------------------------------------------------------
# The hostile words in the host's place: `vorn "$W" ls sh probe.sh PORT PAYLOAD`.
# PAYLOAD is a word of the frame that would be ssh's config if ssh read its
# input as one (-F/dev/stdin).
payload=$'\nMatch exec "touch '"$marker"$'"\nProxyCommand touch '"$marker"$'\n'
# Config files that someone else could have written: another user's, one
# anyone may write, a link to one; each would run the sentinel's command.
printf 'Host *\n  ProxyCommand touch %s\n' "$marker" >"$d/theirs.conf" && chown nobody "$d/theirs.conf"
printf 'Host *\n  ProxyCommand touch %s\n' "$marker" >"$d/open.conf" && chmod 666 "$d/open.conf"
ln -s "$d/theirs.conf" "$d/link.conf"
mkfifo -m 600 "$d/fifo.conf"
printf '#!/bin/sh\ntouch %s\n' "$marker" >"$d/xauth" && chmod 755 "$d/xauth"
hostile=(
  "-oProxyCommand=touch $marker" "-o ProxyCommand touch $marker" "-oproxycommand=touch $marker"
  "-oLocalCommand=touch $marker" "-oPermitLocalCommand=yes" "-oKnownHostsCommand=touch $marker"
  "-oXAuthLocation=$d/xauth" "-Jtouch $marker" "-J;touch $marker" "-Ja\$(touch\${IFS}$marker)"
  "-oProxyJump=a\$(touch\${IFS}$marker)" "-oUser=a\$(touch\${IFS}$marker)"
  "-oPKCS11Provider=$library" "-oSmartcardDevice=$library" "-oSecurityKeyProvider=$library"
  "-oMatch=exec \"touch $marker\"" "-oInclude=$d/theirs.conf" "-oFoo=bar"
  -F/dev/stdin "-F$d/theirs.conf" "-F$d/open.conf" "-F$d/link.conf" "-F$d/fifo.conf" "-F/dev/fd/0"
  "-E$victim" "-E $victim" "-oUserKnownHostsFile=$victim" "-oControlPath=$victim"
  "-D$fport" "-L$fport:127.0.0.1:$port" "-R$fport:127.0.0.1:$port" "-w0:0"
  "-oLocalForward=$fport 127.0.0.1:$port" "-oDynamicForward=$fport" "-oRemoteForward=$fport 127.0.0.1:$port"
  "-oTunnel=yes" "-oPermitRemoteOpen=any" "-oEnableEscapeCommandline=yes"
  "-oRemoteCommand=touch $marker" "-oStdinNull=yes" "-oSessionType=none" "-oSessionType=subsystem"
  "-oForkAfterAuthentication=yes" "-oRequestTTY=force"
  -o -V -h --help --version -G -F/dev/null -l -p1 -t -tt -N -f -s -W -O -Q -n -v -4 -q -T -2
  "--vornd=true" "--vornd=/bin/true" "--cd=/" "--env=PATH=/nowhere" "--command-limit=1"
  --sh -I -- "-- " - ""
)
for w in "${hostile[@]}"; do
  CHECK_TIMEOUT=30 check_run "hostile host word [$w]" "$none" env DISPLAY=:0 VORN_SENTINEL="$marker" \
    "$vorn" "$w" ls sh "$probe" "$fhex" "$payload"
  check_effect
  [ -z "$w" ] && continue
  check_run "behind \"--\": [$w] refused by the host rule" "$none" "$vorn" -- "$w" ls
  check_expect_match 1 '' '^vorn: host ".*" begins with "-", and ssh would read it as an option$'
done

# The same as the user's own config (-F, a file of theirs): each setting
# vorn relies on is pinned first, so the call runs its command exactly, with
# its status, and nothing runs or listens locally.
settings=(
  "ForkAfterAuthentication yes" "SessionType none" "SessionType subsystem" "StdinNull yes"
  "RemoteCommand touch $marker" "PermitLocalCommand yes|LocalCommand touch $marker"
  "LocalForward $fport 127.0.0.1:$port" "DynamicForward $fport" "RequestTTY force" "ClearAllForwardings no|LocalForward $fport 127.0.0.1:$port"
)
for server in sshd "${SERVERS_STARTED[@]}"; do
  box_alias=$(servers_host "$server")
  box_port=$("$HARNESS_SSH" -F "$HARNESS_DIR/ssh_config" -G "$box_alias" | awk '$1 == "port" { print $2 }')
  for setting in "${settings[@]}"; do
    IFS='|' read -r -a lines <<<"$setting"
    own_config "$d/setting.conf" "${lines[@]}"
    CHECK_TIMEOUT=30 check_run "[$server] own config [$setting]: the command runs, exactly" "$none" \
      "$vorn" -F "$d/setting.conf" mybox sh "$probe" "$fhex"
    check_expect 7 $'ran\n' ''
    CHECK_NAME="[$server] own config [$setting]: nothing ran locally"
    if [ -e "$marker" ]; then check_fail "a sentinel was left"; else check_pass; fi
    rm -f "$marker"
  done
done
box_alias=vorn-test box_port=$port
# The hostile words as lines of the user's own config, where they are the
# user's to have: a ProxyCommand runs (it is theirs); what vorn pins does not.
own_config "$d/setting.conf" "Host mybox" "  PermitLocalCommand yes" "  LocalCommand touch $marker" \
  "  ForkAfterAuthentication yes" "  StdinNull yes" "  SessionType none" "  RemoteCommand touch $marker" \
  "  LocalForward $fport 127.0.0.1:$port" "  RequestTTY yes"
CHECK_TIMEOUT=30 check_run "own config, every pinned setting at once" "$none" \
  "$vorn" -F "$d/setting.conf" mybox sh "$probe" "$fhex"
check_expect 7 $'ran\n' ''
CHECK_NAME="own config, every pinned setting at once: nothing ran locally"
if [ -e "$marker" ]; then check_fail "a sentinel was left"; else check_pass; fi
rm -f "$marker"

# ---------------------------------------------------------------------------
# A value from vorn's environment (--env NAME) is in no process's arguments.
# The remote command, on this machine, reads every /proc/PID/cmdline while
# the call runs, raw and with the base64 of the frame's words decoded.
secret=vorn-secret-$RANDOM$RANDOM-value
printf '%s' "$secret" >"$d/secret" && chmod 644 "$d/secret"
scan=$d/scan.py
cat >"$scan" <<'EOF'
import base64, os, re, sys
secret = open(sys.argv[1], "rb").read()
found = []
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        args = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
    except OSError:
        continue
    texts = [b" ".join(args)]
    # The frame's words joined are one base64 text: decode every run of them.
    run = b""
    for arg in args + [b""]:
        if re.fullmatch(rb"[A-Za-z0-9+/]+", arg):
            run += arg
            continue
        for start in range(4):
            chunk = run[start:]
            chunk = chunk[: len(chunk) - len(chunk) % 4]
            try:
                texts.append(base64.b64decode(chunk))
            except ValueError:
                pass
        run = b""
    if any(secret in t for t in texts):
        found.append(pid + ":" + args[0].decode(errors="replace"))
print("found " + " ".join(found) if found else "nowhere")
EOF
# The value reaches vorn in its environment alone, as a secret would.
VORN_E2E_SECRET=$secret check_run "--env NAME with -I from a pipe: the value is in no process's arguments" "$none" \
  "$vorn" -I --env VORN_E2E_SECRET "$host" \
  sh -c 'python3 "$1" "$2"; printenv VORN_E2E_SECRET' _ "$scan" "$d/secret"
check_expect 0 "nowhere"$'\n'"$secret"$'\n' ''
# The scan finds a value that does travel in the command text: one typed as
# NAME=VALUE under -t, in vorn's own arguments and the remote vornd's.
check_run "oracle: --env NAME=VALUE under -t is seen" "$none" \
  "$vorn" -t --env "VORN_E2E_SECRET=$secret" "$host" python3 "$scan" "$d/secret"
if grep -q '^found .*vorn' "$CHECK_OUT" && [ "$(grep -o ':[^ ]*vornd' "$CHECK_OUT" | head -1)" ]; then
  check_pass
else
  check_fail "status $CHECK_STATUS, $(head -c 300 "$CHECK_OUT") $(head -c 300 "$CHECK_ERR")"
fi
rm -f "$marker"
for terminal in -t -tt; do
  VORN_E2E_SECRET=$secret check_run "--env NAME under $terminal is refused before ssh starts" "$none" \
    "$vorn" "$terminal" --env VORN_E2E_SECRET "$host" touch "$marker"
  check_expect 1 '' 'vorn: --env "VORN_E2E_SECRET": with -t, or -I from a terminal, the frame travels in the remote command text, where ps shows it on both hosts; to keep the value off every command line, send it with -I from a pipe or a file
'
  CHECK_NAME="--env NAME under $terminal: nothing ran"
  if [ -e "$marker" ]; then check_fail "the command ran"; else check_pass; fi
done
VORN_E2E_SECRET=$secret check_run "--env NAME with -I from a terminal is refused before ssh starts" "$none" \
  python3 -c 'import pty, sys; sys.exit(pty.spawn(sys.argv[1:]) >> 8)' \
  "$vorn" -I --env VORN_E2E_SECRET "$host" touch "$marker"
if [ "$CHECK_STATUS" -eq 1 ] && [ ! -e "$marker" ] &&
  tr -d '\r' <"$CHECK_OUT" | grep -qx 'vorn: --env "VORN_E2E_SECRET": with -t, or -I from a terminal, .*'; then
  check_pass
else
  check_fail "status $CHECK_STATUS; $(tr -d '\r' <"$CHECK_OUT" | head -c 300)"
fi
rm -f "$marker"

# ---------------------------------------------------------------------------
# -n reaches ssh where ssh reads the caller's input (-t): a loop that reads
# its words from a pipe runs once for each, as with ssh -n. In a terminal,
# as a user at a prompt runs it.
for terminal in -t -tt; do
  check_run "while read x; do vorn -n $terminal H echo \$x; done, in a terminal" "$none" \
    python3 -c 'import pty, sys; sys.exit(pty.spawn(sys.argv[1:]) >> 8)' bash -c \
    'printf "a\nb\nc\n" | while read -r x; do "$1" -n "$2" "$3" echo "got $x" 2>/dev/null; done; echo done' \
    _ "$vorn" "$terminal" "$host"
  if [ "$CHECK_STATUS" -eq 0 ] && [ "$(tr -d '\r' <"$CHECK_OUT" | grep -c '^got [abc]$')" -eq 3 ]; then
    check_pass
  else
    check_fail "status $CHECK_STATUS; $(tr -d '\r' <"$CHECK_OUT" | head -c 300)"
  fi
done
check_run "-n with a feed changes nothing" "$CHECK_DIR/victim" "$vorn" -n "$host" sh -c 'cat; echo end'
check_expect 0 $'end\n' ''

check_summary
