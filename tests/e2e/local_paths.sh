#!/bin/bash
# The values that name local paths and sockets, and those with a grammar of
# their own, by effect. A throwaway caller runs vorn against the harness's
# OpenSSH server while a second throwaway user, the attacker, owns a socket
# that counts its connections and keeps what it receives, a config file
# reached through LINK/.., and a process whose arguments are a config. For
# each hostile value: no connection to the attacker's socket, the caller's
# private key nowhere in what the attacker received, a victim file unchanged
# byte for byte, no sentinel file made, status 1 with one line; and plain ssh
# given the same value does each of these, so that the oracles see what they
# are to see. The everyday values work for the caller: -F /dev/null, -i
# ~/.ssh/key, a ControlPath in a directory of the caller's,
# UserKnownHostsFile=/dev/null, SendEnv=LANG, -J bastion.
# Usage: local_paths.sh VORND VORN
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/ssh_settings.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2")
e2e_root_or_skip "a throwaway caller and a throwaway attacker need root"
HARNESS_STOP_HOOKS+=(settings_stop stop_attacker)
e2e_begin "$(dirname "$vornd")" "$vorn"
settings_start_jump || exit 1
d=$CHECK_DIR
tag=$(printf '%s' "${HARNESS_DIR##*.}" | tr 'A-Z' 'a-z' | tr -dc 'a-z0-9')
caller=vorn-lpc-$tag attacker=vorn-lpa-$tag
harness_add_user "$caller" /bin/sh && harness_add_user "$attacker" /bin/sh || exit 1
chome=$HARNESS_DIR/home/$caller
port=$(awk '$1 == "Host" && $2 == "vorn-test" { getline; print $2; exit }' "$HARNESS_DIR/ssh_config")

# The caller's own ssh files: the harness's key and host key, a config of
# theirs with a ProxyCommand of their own that pastes %h into a shell line.
install -o "$caller" -g "$caller" -m 600 "$HARNESS_DIR/id_ed25519" "$chome/.ssh/key" &&
  install -o "$caller" -g "$caller" -m 644 "$HARNESS_DIR/id_ed25519.pub" "$chome/.ssh/key.pub" &&
  install -o "$caller" -g "$caller" -m 600 "$HARNESS_DIR/known_hosts" "$chome/.ssh/known_hosts" || exit 1
cat >"$chome/.ssh/config" <<EOF
Host box
  HostName 127.0.0.1
  Port $port
  HostKeyAlias vorn-test
Host bastion
  HostName 127.0.0.1
  Port $SETTINGS_JUMP_PORT
  HostKeyAlias vorn-test
Host proxied
  ProxyCommand sh -c ': %h; exit 1'
Host *
  IdentityFile ~/.ssh/key
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile ~/.ssh/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  UpdateHostKeys no
  BatchMode yes
  KexAlgorithms curve25519-sha256
  LogLevel ERROR
EOF
chown "$caller:$caller" "$chome/.ssh/config" && chmod 600 "$chome/.ssh/config" || exit 1
secret=vorn-env-secret-$RANDOM$RANDOM
# as-caller CMD...: CMD as the caller, in their home, with a clean environment
# (the real ssh first on PATH) that holds a variable the server accepts.
cat >"$d/as-caller" <<EOF
#!/bin/sh
cd "$chome" || exit 1
exec setpriv --reuid="$caller" --regid="$caller" --init-groups env -i HOME="$chome" USER="$caller" \
  PATH=/usr/bin:/bin LANG=C.UTF-8 VORN_E2E_SECRET="$secret" "\$@"
EOF
chmod 755 "$d/as-caller"
as_caller=("$d/as-caller")
vorn=("$d/as-caller" "$HARNESS_DIR/bin/vorn")
ssh=("$d/as-caller" /usr/bin/ssh)

# The private key's secret (the ed25519 seed), to look for in what the
# attacker received.
python3 - "$chome/.ssh/key" >"$d/key.secret" <<'EOF' || exit 1
import base64, struct, sys
blob = base64.b64decode("".join(open(sys.argv[1]).read().split("-----")[2].split()))
at = len(b"openssh-key-v1\0")
def string(data, at):
    n, = struct.unpack(">I", data[at:at + 4])
    return data[at + 4:at + 4 + n], at + 4 + n
for _ in range(3):
    _, at = string(blob, at)  # cipher, kdf, kdf options
_, at = string(blob, at + 4)  # the public key, behind the number of keys
private, _ = string(blob, at)
_, p = string(private, 8)  # the key type, behind the two check numbers
_, p = string(private, p)  # the public part
seed, _ = string(private, p)
print(seed[:32].hex())
EOF

# ---------------------------------------------------------------------------
# The attacker: a directory of theirs that anyone may enter, a socket there
# that counts its connections and keeps what it receives, a config file with
# a Match exec, and a process whose arguments make a config.
# The socket lies in a directory anyone may write to, sticky as /tmp is.
a=$d/attacker shared=$d/shared
mkdir -m 755 "$a" "$a/sub" && chown -R "$attacker:$attacker" "$a" && mkdir -m 1777 "$shared" || exit 1
cat >"$d/listen.py" <<'EOF'
import os, socket, sys
path, log = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path)
os.chmod(path, 0o777)
s.listen(16)
open(log + ".ready", "w").close()
while True:
    c, _ = s.accept()
    with open(log + ".count", "a") as f:
        f.write("connection\n")
    c.settimeout(2)
    data = b""
    try:
        while len(data) < 1 << 20:
            chunk = c.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    with open(log + ".data", "ab") as f:
        f.write(data)
    c.close()
EOF
attacker_pids=()
stop_attacker() { local pid; for pid in "${attacker_pids[@]}"; do kill "$pid" 2>/dev/null; done; }
setpriv --reuid="$attacker" --regid="$attacker" --init-groups /usr/bin/python3 "$d/listen.py" "$shared/sock" "$a/log" \
  </dev/null >/dev/null 2>&1 &
attacker_pids+=($!)
wait_until test -e "$a/log.ready" || { echo "FAIL: the attacker's socket did not come up"; exit 1; }
connections() { if [ -f "$a/log.count" ]; then wc -l <"$a/log.count"; else echo 0; fi; }
# key_received [OFFSET]: the key's secret is in what the socket received
# (behind byte OFFSET).
received() { if [ -f "$a/log.data" ]; then stat -c %s "$a/log.data"; else echo 0; fi; }
key_received() { [ -f "$a/log.data" ] && python3 -c 'import sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[3]):]
sys.exit(0 if bytes.fromhex(open(sys.argv[2]).read().strip()) in data else 1)' \
  "$a/log.data" "$d/key.secret" "${1:-0}"; }
# ssh lowercases a HostName: the sentinel's path is lower case throughout.
sentinels=/tmp/vorn-lp-$tag
masters=
remove_tmp() { rm -rf "$sentinels" ${masters:+"$masters"}; }
HARNESS_STOP_HOOKS+=(remove_tmp)
mkdir -m 700 "$sentinels" && chown "$caller:" "$sentinels" || exit 1
sentinel=$sentinels/sentinel
printf 'Match exec "touch %s"\n' "$sentinel" >"$a/evil.conf" && chown "$attacker:" "$a/evil.conf"
payload=$'x\nMatch exec "touch '"$sentinel"$'"\n'
setpriv --reuid="$attacker" --regid="$attacker" --init-groups /usr/bin/python3 -c 'import time; time.sleep(3600)' \
  "$payload" </dev/null >/dev/null 2>&1 &
proc_pid=$!
attacker_pids+=($proc_pid)
# The caller's link into the attacker's directory, and a harmless file of
# the caller's where a check that drops LINK/.. by name would look.
"${as_caller[@]}" ln -s "$a/sub" "$chome/link" &&
  "${as_caller[@]}" sh -c 'printf "Port 22\n" >evil.conf && chmod 600 evil.conf' || exit 1
victim=$chome/.ssh/authorized_keys
cp "$victim" "$d/victim.want"

# hostile NAME REFUSAL_REGEX VORN_ARG...: refused in one line with status 1,
# and none of the effects.
hostile() {
  local name=$1 regex=$2 before bytes
  shift 2
  before=$(connections) bytes=$(received)
  rm -f "$sentinel"
  check_run "$name" "$CHECK_EMPTY" "${vorn[@]}" "$@"
  check_expect_match 1 '' "^vorn: $regex"
  CHECK_NAME="$name: one line"
  if [ "$(wc -l <"$CHECK_ERR")" = 1 ]; then check_pass; else check_fail "$(cat "$CHECK_ERR")"; fi
  CHECK_NAME="$name: no effect"
  if [ "$(connections)" != "$before" ]; then
    check_fail "the attacker's socket had $(($(connections) - before)) connections"
  elif key_received "$bytes"; then
    check_fail "the attacker received the caller's private key"
  elif ! cmp -s "$victim" "$d/victim.want"; then
    check_fail "the victim file changed"
  elif [ -e "$sentinel" ]; then
    check_fail "the sentinel was made: a command ran"
  else
    check_pass
  fi
}

hostile "-S another user's socket" '-S ".*" is a socket of another user.s' -S "$shared/sock" box true
hostile "ControlPath another user's socket" 'ssh option "ControlPath" ".*" is a socket of another user.s' \
  -o "ControlPath=$shared/sock" -o ControlMaster=no box true
hostile "IdentityAgent another user's socket, AddKeysToAgent" 'ssh option "IdentityAgent" ".*" is a socket of another user.s' \
  -o "IdentityAgent=$shared/sock" -o AddKeysToAgent=yes box true
hostile "-S through a link of the caller's into another user's directory" '-S ".*": lies in ".*", owned by another user' \
  -S "$chome/link/../../shared/sock" box true
hostile "ForwardAgent naming a socket" 'ssh option "ForwardAgent" takes only yes or no here' \
  -o "ForwardAgent=$shared/sock" box true
hostile "UserKnownHostsFile on authorized_keys, accept-new" 'ssh option "UserKnownHostsFile" ".*" \(".*"\) is not a known-hosts file' \
  -o 'UserKnownHostsFile=~/.ssh/authorized_keys' -o StrictHostKeyChecking=accept-new -o HostKeyAlias=restrict box true
hostile "HostName with shell syntax, into the caller's ProxyCommand" 'ssh option "HostName" takes a host name only' \
  -o "HostName=a;>$sentinel" proxied true
hostile "-F LINK/.. into another user's directory" '-F ".*": lies in ".*", owned by another user' \
  -F "$chome/link/../evil.conf" box true
hostile "-F /proc/PID/cmdline of another user's process" '-F ".*": lies in "/proc", whose files the kernel makes up' \
  -F "/proc/$proc_pid/cmdline" box true
hostile "SendEnv=*" 'ssh option "SendEnv" takes only variable names spelled out' -o 'SendEnv=*' box printenv VORN_E2E_SECRET
hostile "ControlPath with a token in /tmp" 'ssh option "ControlPath" "/tmp/cm-%C": its last part holds a % token' \
  -o 'ControlPath=/tmp/cm-%C' box true

# ---------------------------------------------------------------------------
# The everyday values, as the caller.
check_run "-F /dev/null, -i ~/.ssh/key, -p, -l and a known-hosts file of the caller's" "$CHECK_EMPTY" \
  "${vorn[@]}" -F /dev/null -i '~/.ssh/key' -p "$port" -l "$caller" -o 'UserKnownHostsFile=~/.ssh/known_hosts' \
  -o HostKeyAlias=vorn-test -o IdentitiesOnly=yes -o BatchMode=yes -o KexAlgorithms=curve25519-sha256 127.0.0.1 id -un
check_expect 0 "$caller"$'\n' ''
check_run "UserKnownHostsFile=/dev/null" "$CHECK_EMPTY" "${vorn[@]}" -o UserKnownHostsFile=/dev/null \
  -o StrictHostKeyChecking=no box echo ok
check_expect 0 $'ok\n' ''
check_run "SendEnv=LANG" "$CHECK_EMPTY" "${vorn[@]}" -o SendEnv=LANG box echo ok
check_expect 0 $'ok\n' ''
check_run "SendEnv of a variable spelled out" "$CHECK_EMPTY" "${vorn[@]}" -o SendEnv=VORN_E2E_SECRET box \
  printenv VORN_E2E_SECRET
check_expect 0 "$secret"$'\n' ''
check_run "-J bastion" "$CHECK_EMPTY" "${vorn[@]}" -J bastion box echo jumped
check_expect 0 $'jumped\n' ''
# A directory of the caller's under /tmp, for a socket name within the
# kernel's 108 bytes.
masters=$(mktemp -d /tmp/vorn-lp.XXXXXX) && chown "$caller:" "$masters" && chmod 700 "$masters" || exit 1
for call in first second; do
  check_run "a ControlPath in a directory of the caller's: the $call call" "$CHECK_EMPTY" \
    bash -c 'out=$("$@" 2>&1); printf "%s|" "$out"' _ "${vorn[@]}" -o ControlMaster=auto -o "ControlPath=$masters/%C" \
    -o ControlPersist=60 box echo shared
  check_expect 0 'shared|' ''
done
# The master that ControlPersist leaves running is the caller's to end.
check_run "the shared connection's master runs on, and ends when asked" "$CHECK_EMPTY" \
  "${ssh[@]}" -o "ControlPath=$masters/%C" -O exit box
check_expect_match 0 '' '^Exit request sent'

# ---------------------------------------------------------------------------
# The oracles: plain ssh given the same values does what vorn refused.
before=$(connections)
check_run "oracle: ssh -S another user's socket connects to it" "$CHECK_EMPTY" "${ssh[@]}" -S "$shared/sock" -O check box
CHECK_NAME="$CHECK_NAME (status $CHECK_STATUS)"
if [ "$(connections)" -gt "$before" ]; then check_pass; else check_fail "no connection"; fi
check_run "oracle: ssh with IdentityAgent and AddKeysToAgent hands over the key" "$CHECK_EMPTY" \
  "${ssh[@]}" -o "IdentityAgent=$shared/sock" -o AddKeysToAgent=yes box true
CHECK_NAME="$CHECK_NAME (status $CHECK_STATUS)"
if key_received; then check_pass; else check_fail "the key's secret is not in what the socket received"; fi
check_run "oracle: ssh with UserKnownHostsFile on authorized_keys writes it" "$CHECK_EMPTY" \
  "${ssh[@]}" -o 'UserKnownHostsFile=~/.ssh/authorized_keys' -o StrictHostKeyChecking=accept-new \
  -o HostKeyAlias=restrict box true
CHECK_NAME="$CHECK_NAME (status $CHECK_STATUS)"
if cmp -s "$victim" "$d/victim.want"; then check_fail "unchanged"; else check_pass; fi
cp "$d/victim.want" "$victim"
for oracle in "HostName|-o|HostName=a;>$sentinel|proxied|true" \
  "-F LINK/..|-F|$chome/link/../evil.conf|-G|box" "-F /proc/PID/cmdline|-F|/proc/$proc_pid/cmdline|-G|box"; do
  IFS='|' read -r -a words <<<"$oracle"
  rm -f "$sentinel"
  check_run "oracle: ssh with ${words[0]} runs a command" "$CHECK_EMPTY" "${ssh[@]}" "${words[@]:1}"
  CHECK_NAME="$CHECK_NAME (status $CHECK_STATUS)"
  if [ -e "$sentinel" ]; then check_pass; else check_fail "no sentinel; $(head -c 300 "$CHECK_ERR")"; fi
done
check_run "oracle: ssh with SendEnv=* sends the caller's secret" "$CHECK_EMPTY" "${ssh[@]}" -o 'SendEnv=*' box \
  printenv VORN_E2E_SECRET
check_expect 0 "$secret"$'\n' ''

check_summary
