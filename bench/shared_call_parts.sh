#!/bin/bash
# Where the time of `vorn H true` goes through a shared connection
# (ControlMaster) to the loopback sshd, against `ssh H true`: each piece that
# a call adds, as a command of its own, all of them alternated round by round
# by bench_alternate, so that the differences are paired. Every call must end
# with 0 and write nothing on either stream, in every round, or the run stops
# before any figure. The login shell is /bin/sh, as over the delayed link.
#
#   ssh H true                    the login shell's builtin
#   ssh H /bin/true               a program started (vornd starts the command as one)
#   ssh H sh -c /bin/true         one more sh in front of it
#   ssh H vornd WORD <guard       vornd with vorn's frame word and guard, vorn's options to ssh
#   ssh H 'sh -c FINDER' WORD     the same through the line that finds vornd
#   vorn H true                   the whole call
# and, with vornd only in ~/.local/lib/vorn (a login PATH without it), the
# copy run by its path, through the finder line, and by vorn. An older vorn
# given beside is measured in the same rounds, with its own finder line.
#
# Usage (root: the login is a throwaway user):
#   bench/shared_call_parts.sh ALTERNATE VORND VORN ROUNDS [OLD_VORN]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
alternate=$(realpath "$1") vornd=$(realpath "$2") vorn=$(realpath "$3") rounds=$4 old=${5:+$(realpath "$5")}
. "$here/../tests/e2e/sshd_harness.sh"
work=$(mktemp -d)
cm_path= cm_home=
finish() {
  [ -n "$cm_path" ] && "$HARNESS_SSH" "${path_opts[@]}" -O exit "$user@$HARNESS_HOST" 2>/dev/null
  [ -n "$cm_home" ] && "$HARNESS_SSH" "${home_opts[@]}" -O exit "$user@$HARNESS_HOST_NOPATH" 2>/dev/null
  harness_stop
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP INT TERM
[ "$(id -u)" -eq 0 ] || { echo "shared_call_parts.sh: needs root for its throwaway login" >&2; exit 1; }
mkdir "$work/bin" && cp "$vornd" "$work/bin/vornd" || exit 1
harness_start "$work/bin" 2>"$work/harness.log" || { cat "$work/harness.log" >&2; exit 1; }
user=vorn-parts-$$
harness_add_user "$user" /bin/sh 2>>"$work/harness.log" || exit 1
home=$HARNESS_DIR/home/$user
install -d -m 700 -o "$user" -g "$user" "$home/.local" "$home/.local/lib" "$home/.local/lib/vorn" &&
  install -m 755 -o "$user" -g "$user" "$vornd" "$home/.local/lib/vorn/vornd" || exit 1
path_opts=(-F "$HARNESS_DIR/ssh_config" -o ControlPath="$HARNESS_DIR/cm-path")
home_opts=(-F "$HARNESS_DIR/ssh_config" -o ControlPath="$HARNESS_DIR/cm-home")
"$HARNESS_SSH" "${path_opts[@]}" -o ControlMaster=yes -o ControlPersist=yes -f -N "$user@$HARNESS_HOST" &&
  cm_path=1 || exit 1
"$HARNESS_SSH" "${home_opts[@]}" -o ControlMaster=yes -o ControlPersist=yes -f -N "$user@$HARNESS_HOST_NOPATH" &&
  cm_home=1 || exit 1

# What vorn gives ssh, word for word: an ssh that prints its arguments, one
# a line, and its input. Behind the host: the finder line, the frame word.
mkdir "$work/show" && printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done\ncat >"%s/input"\n' "$work" \
  >"$work/show/ssh" && chmod 755 "$work/show/ssh" || exit 1
PATH=$work/show:$PATH "$vorn" H true >"$work/words" || exit 1
host_at=$(grep -n -x H "$work/words" | cut -d: -f1)
mapfile -t options < <(sed -n "1,$((host_at - 1))p" "$work/words")
finder=$(sed -n "$((host_at + 1))p" "$work/words") word=$(sed -n "$((host_at + 2))p" "$work/words")
cp "$work/input" "$work/guard"
[ "$(wc -l <"$work/words")" -eq $((host_at + 2)) ] && [ -s "$work/guard" ] ||
  { echo "shared_call_parts.sh: vorn H true gave ssh other words than a finder line and one frame word" >&2; exit 1; }

: >"$work/empty"
e="0=$work/empty"
jobs=(ssh_true "$e" - "$HARNESS_SSH" "${path_opts[@]}" "$user@$HARNESS_HOST" true
  :: ssh_bin_true "$e" - "$HARNESS_SSH" "${path_opts[@]}" "$user@$HARNESS_HOST" /bin/true
  :: ssh_sh_bin_true "$e" - "$HARNESS_SSH" "${path_opts[@]}" "$user@$HARNESS_HOST" sh -c /bin/true
  :: ssh_vornd "$e" "<$work/guard" "$HARNESS_SSH" "${options[@]}" "${path_opts[@]}" "$user@$HARNESS_HOST" vornd "$word"
  :: ssh_finder "$e" "<$work/guard" "$HARNESS_SSH" "${options[@]}" "${path_opts[@]}" "$user@$HARNESS_HOST" "$finder" "$word"
  :: vorn "$e" - "$vorn" "${path_opts[@]}" "$user@$HARNESS_HOST" true
  :: home_vornd "$e" "<$work/guard" "$HARNESS_SSH" "${options[@]}" "${home_opts[@]}" "$user@$HARNESS_HOST_NOPATH"
  .local/lib/vorn/vornd "$word"
  :: home_finder "$e" "<$work/guard" "$HARNESS_SSH" "${options[@]}" "${home_opts[@]}" "$user@$HARNESS_HOST_NOPATH"
  "$finder" "$word"
  :: home_vorn "$e" - "$vorn" "${home_opts[@]}" "$user@$HARNESS_HOST_NOPATH" true)
if [ -n "$old" ]; then
  jobs+=(:: old_vorn "$e" - "$old" "${path_opts[@]}" "$user@$HARNESS_HOST" true
    :: old_home_vorn "$e" - "$old" "${home_opts[@]}" "$user@$HARNESS_HOST_NOPATH" true)
fi
# vorn and ssh find the real ssh on PATH, without the harness's wrapper.
PATH="${HARNESS_SSH%/*}:/usr/bin:/bin" "$alternate" "$rounds" "${jobs[@]}" >"$work/measured" || exit 1

python3 - "$work/measured" <<'EOF'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    f = line.split()
    if f and f[0].endswith(":rounds"):
        times[f[0][:-7]] = [float(x) * 1e3 for x in f[1:]]
names = {"ssh_true": "ssh H true", "ssh_bin_true": "ssh H /bin/true", "ssh_vornd": "ssh H vornd WORD",
         "ssh_finder": "ssh H FINDER WORD", "vorn": "vorn H true", "home_vornd": "ssh H ~/.local/lib/vorn/vornd WORD",
         "home_finder": "ssh H FINDER WORD", "home_vorn": "vorn H true"}
def diff(a, b):
    return statistics.median(x - y for x, y in zip(times[a], times[b]))
rows = [
    ("ssh H /bin/true", "ssh_bin_true", "ssh_true", "a program started, not the shell's builtin"),
    ("ssh H sh -c /bin/true", "ssh_sh_bin_true", "ssh_bin_true", "one more sh"),
    ("ssh H vornd WORD <guard", "ssh_vornd", "ssh_bin_true", "vornd's own process"),
    ("ssh H FINDER WORD <guard", "ssh_finder", "ssh_vornd", "the finder line's sh (vornd on the PATH)"),
    ("vorn H true", "vorn", "ssh_finder", "the client's process"),
    ("vorn H true", "vorn", "ssh_true", "the whole call over ssh H true"),
    ("ssh H ~/.local/lib/vorn/vornd WORD <guard", "home_vornd", "ssh_bin_true", "vornd's own process"),
    ("ssh H FINDER WORD <guard, vornd in ~/.local/lib/vorn", "home_finder", "home_vornd", "the finder's sh and its check of the place"),
    ("vorn H true, vornd in ~/.local/lib/vorn", "home_vorn", "home_finder", "the client's process"),
    ("vorn H true, vornd in ~/.local/lib/vorn", "home_vorn", "ssh_true", "the whole call over ssh H true"),
    ("older vorn H true", "old_vorn", "vorn", "the older client and its finder line, against this one"),
    ("older vorn H true, vornd in ~/.local/lib/vorn", "old_home_vorn", "home_vorn", "the same, vornd in ~/.local/lib/vorn"),
]
print("| command | median | against | paired difference | what it adds |")
print("|---|---|---|---|---|")
print("| ssh H true | %.2f ms | | | |" % statistics.median(times["ssh_true"]))
for name, a, b, what in rows:
    if a in times and b in times:
        print("| %s | %.2f ms | %s %.2f ms | %+.2f ms | %s |" % (name, statistics.median(times[a]), names[b], statistics.median(times[b]), diff(a, b), what))
EOF
