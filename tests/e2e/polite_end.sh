#!/bin/bash
# vorn ending while its ssh asks for a key's passphrase (Ctrl-C, SIGTERM or
# SIGKILL to vorn alone) leaves the terminal's echo on and nothing running:
# with a stand-in ssh that turns echo off and restores it when it is ended
# by SIGTERM or SIGINT, and with the real ssh at its passphrase prompt for a
# real server.
# Usage: polite_end.sh VORND VORN [BACKEND]  (BACKEND: linux or posix, the
# build's process backend; posix has no parent-death signal)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2")
e2e_begin "$(dirname "$vornd")"
failed=0

# The stand-in: what ssh does at a prompt, in a shell.
mkdir -p "$CHECK_DIR/standin"
cat >"$CHECK_DIR/standin/ssh" <<'STANDIN'
#!/bin/bash
# It restores echo at once when ended, also once the shell has taken the
# terminal back from vorn's group (SIGTTOU ignored, as a prompt's restore
# must work from there too).
exec 3<>/dev/tty
trap '' TTOU
trap 'stty echo <&3; kill "$pid"; exit 130' INT TERM
stty -echo <&3
printf 'Enter passphrase (stand-in): ' >&3
sleep 100 &
pid=$!
wait
STANDIN
chmod 755 "$CHECK_DIR/standin/ssh"
echo "with a stand-in ssh:"
loss=()
[ "${3:-linux}" = posix ] && loss=(--sigkill-leaves-ssh)
PATH="$CHECK_DIR/standin:$PATH" python3 "$E2E_LIB/polite_end.py" "${loss[@]}" 'Enter passphrase' "$vorn" H true || failed=1

# The real ssh, asking for the passphrase of a key it must use.
ssh-keygen -q -t ed25519 -N 'a secret' -C vorn-test-protected -f "$CHECK_DIR/protected" || exit 1
cat "$CHECK_DIR/protected.pub" >>"$HARNESS_DIR/authorized_keys"
echo "with the real ssh:"
python3 "$E2E_LIB/polite_end.py" 'Enter passphrase' "$vorn" -o BatchMode=no -o "IdentityFile $CHECK_DIR/protected" \
  "$HARNESS_HOST" true || failed=1
exit $failed
