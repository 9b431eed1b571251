#!/bin/bash
# vorn --install through OpenSSH, Dropbear and tinysshd, as throwaway users
# whose login PATH has no vornd, logged in with bash, fish, tcsh, rc, zsh and
# rbash (which refuses exec):
# a plain call first answers 127 with the one line that names the remedy;
# the install says what it put where; plain calls then run the installed
# copy with the hostile words exact; a second install changes nothing (the
# same inode). Once per server: a truncated copy and a different older one
# are replaced, eight installs at once all end with 0 and leave one good
# copy. Through OpenSSH: a host whose uname names an architecture with no
# vornd at hand, a home without write permission, a home mounted noexec, a
# full one, an install directory others may write to and one that is a
# symbolic link, a login PATH whose vornd comes first, a copy changed in
# transit with its length kept: each refused in one line, with nothing left
# on the host. A login that prints 100 MB without a final newline: the
# install succeeds, vorn and its ssh under 50 MiB. A copy in a place the
# install refuses never runs: 127 and one line. The run has a mount namespace of its
# own for the noexec and full homes.
# Usage: install.sh VORND VORN ARG_DUMP
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/servers.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2") dump=$(realpath "$3")
e2e_root_or_skip "throwaway users, Dropbear, tinysshd and the mounts of a noexec and a full home need root"
if [ -z "${VORN_INSTALL_NS:-}" ]; then
  VORN_INSTALL_NS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
shells=(bash fish tcsh rc zsh rbash)
e2e_begin "$(dirname "$vornd")" "$dump"
dump=$HARNESS_DIR/bin/arg_dump

# No vornd on any login PATH: not in the harness's bin (Dropbear's
# /usr/local/bin, tinysshd's first PATH directory), nor on sshd's second
# port (the tools alone), nor where the machine keeps programs.
rm -f "$HARNESS_DIR/bin/vornd"
if found=$(PATH=/usr/local/bin:/usr/bin:/bin type -P vornd); then
  echo "FAIL: this machine has $found, which Dropbear's and tinysshd's login PATH holds: remove it to run this test"
  exit 1
fi
# What the install needs on a host, beside sh and what the harness links.
for tool in od sha256sum chmod mv wc ls id readlink stat; do
  ln -sf "$(PATH=/usr/bin:/bin type -P "$tool")" "$HARNESS_DIR/tools/$tool" || exit 1
done

# A uname that names a machine with no vornd at hand, or a system other
# than Linux, for one user each; made whole before any install runs, and
# renamed into place.
printf '#!/bin/sh\ncase "$(id -un) $1" in\n"%s -m") echo sparc64 ;;\n"%s -s") echo Darwin ;;\n"%s -s") echo FreeBSD ;;\n*) exec %s "$@" ;;\nesac\n' \
  "vorn$$-sparc" "vorn$$-darwin" "vorn$$-freebsd" "$(PATH=/usr/bin:/bin type -P uname)" >"$HARNESS_DIR/uname.new" &&
  chmod 755 "$HARNESS_DIR/uname.new" && mv -f "$HARNESS_DIR/uname.new" "$HARNESS_DIR/tools/uname" || exit 1

# An ssh in front of the harness's that flips one byte in the middle of
# what it reads (the upload, its length kept), and notes that it did.
mkdir -m 755 "$HARNESS_DIR/flip" && cat >"$HARNESS_DIR/flip/ssh" <<EOF && chmod 755 "$HARNESS_DIR/flip/ssh" || exit 1
#!/usr/bin/python3
import os, subprocess, sys
data = bytearray(sys.stdin.buffer.read())
if data:
    data[len(data) // 2] ^= 0x01
    open("$HARNESS_DIR/flip/flipped", "w").write("flipped")
sys.exit(subprocess.run(["$HARNESS_DIR/wrap/ssh"] + sys.argv[1:], input=bytes(data)).returncode)
EOF
# A login shell that prints 100 MB, without a final newline, before it runs
# what it is given.
printf '#!/bin/sh\nhead -c 100000000 /dev/zero | tr "\\0" x\nexec /bin/sh "$@"\n' >"$HARNESS_DIR/noisy-sh" &&
  chmod 755 "$HARNESS_DIR/noisy-sh" || exit 1

# The vornds at hand: this machine's own, under its Debian name.
case $(uname -m) in
  x86_64) arch=amd64 ;; aarch64) arch=arm64 ;; riscv64) arch=riscv64 ;; s390x) arch=s390x ;; ppc64le) arch=ppc64el ;;
  *) echo "FAIL: no Debian name known for $(uname -m)"; exit 1 ;;
esac
at_hand=$HARNESS_DIR/vornds
mkdir -m 755 "$at_hand" && cp "$vornd" "$at_hand/vornd-$arch" || exit 1
version=$("$vorn" --version) version=${version#vorn }
sum=$(sha256sum <"$vornd") sum=${sum%% *}
install=("$vorn" --install --vornd-dir "$at_hand" --)
missing='vornd: not installed on this host (no vornd on the login PATH or in ~/.local/lib/vorn): vorn --install -- HOST puts one there, or call with --no-vornd'

servers_with_logins "${shells[@]}" || exit 1
servers=("${SERVERS[@]}")
mkdir -m 755 "$HARNESS_DIR/jobs"

# The hostile words: every byte but NUL in one word, what shells expand or
# end at, blanks where they are trimmed, and what looks like options.
words=("$(python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(1, 256)))')" "it's" '"q"' '$HOME' '`id`'
  '$(id)' '!' '!!' '\' 'a\nb' $'new\nline' $'tab\there' ' lead' 'trail ' '*' '~' '%self' '{a,b}' ';|&<>' '#c' '--'
  '-n' 'a=b' $'\xff\xfe')
printf '%s\0' "${words[@]}" >"$HARNESS_DIR/words.want"

alias_of() {
  case $1 in sshd) echo "$HARNESS_HOST_NOPATH" ;; *) servers_host "$1" ;; esac
}
inode() { stat -c %i "$1" 2>/dev/null; }
# The host's copy: the bytes at hand, executable, and no other file beside it.
check_copy() {
  local home=$1 place=$1/.local/lib/vorn/vornd left
  CHECK_NAME="$2"
  left=$(ls -A "$home/.local/lib/vorn" 2>&1)
  if [ "$left" != vornd ]; then
    check_fail "the install directory holds: $left"
  elif [ "$(sha256sum <"$place")" != "$sum  -" ] || [ ! -x "$place" ]; then
    check_fail "the copy is not the vornd at hand: $(ls -l "$place")"
  else
    check_pass
  fi
}
# Nothing at all on the host: no ~/.local, or one that holds no file.
check_nothing_written() {
  local home=$1 files
  CHECK_NAME="$2: nothing was written on the host"
  files=$(find "$home/.local" -type f 2>/dev/null)
  if [ -n "$files" ]; then check_fail "left: $files"; else check_pass; fi
}

# cell SERVER SHELL USER: install, plain calls, a second install.
cell() {
  local server=$1 shell=$2 user=$3 target home=$HARNESS_DIR/home/$3 label="$1, $2" before
  target=$user@$(alias_of "$server")
  rm -rf "$home/.local"
  check_run "$label: a plain call before the install" "$CHECK_EMPTY" "$vorn" "$target" true
  check_expect 127 '' "$missing"$'\n'
  check_nothing_written "$home" "$label: the plain call"
  check_run "$label: the install" "$CHECK_EMPTY" "${install[@]}" "$target"
  check_expect 0 "vorn: installed vornd $version ($arch) in ~/.local/lib/vorn/vornd on $target"$'\n' ''
  check_copy "$home" "$label: the copy in place"
  stat -c %a "$home/.local/lib/vorn" >"$CHECK_DIR/mode"
  CHECK_NAME="$label: the install directory is the user's alone"
  if [ "$(cat "$CHECK_DIR/mode")" = 700 ]; then check_pass; else check_fail "mode $(cat "$CHECK_DIR/mode")"; fi
  check_run "$label: a plain call runs the installed vornd" "$CHECK_EMPTY" \
    "$vorn" --sh "$target" 'readlink /proc/$PPID/exe'
  check_expect 0 "$home/.local/lib/vorn/vornd"$'\n' ''
  check_run "$label: the hostile words, exact" "$CHECK_EMPTY" "$vorn" "$target" "$dump" "${words[@]}"
  if [ "$CHECK_STATUS" = 0 ] && cmp -s "$CHECK_OUT" "$HARNESS_DIR/words.want" && [ ! -s "$CHECK_ERR" ]; then
    check_pass
  else
    check_fail "status $CHECK_STATUS, stderr $(head -c 300 "$CHECK_ERR"); got:"; check_show "$CHECK_OUT"
  fi
  check_run "$label: the status comes back" "$CHECK_EMPTY" "$vorn" "$target" sh -c 'echo out; echo err >&2; exit 42'
  check_expect 42 $'out\n' $'err\n'
  printf 'the input\n' >"$CHECK_DIR/input"
  check_run "$label: -I, the input behind the frame" "$CHECK_DIR/input" "$vorn" -I "$target" cat
  check_expect 0 $'the input\n' ''
  before=$(inode "$home/.local/lib/vorn/vornd")
  check_run "$label: a second install" "$CHECK_EMPTY" "${install[@]}" "$target"
  check_expect 0 "vorn: vornd $version ($arch) is already in ~/.local/lib/vorn/vornd on $target"$'\n' ''
  CHECK_NAME="$label: the second install left the copy as it was"
  if [ "$(inode "$home/.local/lib/vorn/vornd")" = "$before" ]; then check_pass; else check_fail "a new inode"; fi
}

# replaced SERVER USER: a truncated copy, a different older one, eight
# installs at once.
replaced() {
  local server=$1 user=$2 target home=$HARNESS_DIR/home/$2 place before kind i pids status failed
  target=$user@$(alias_of "$server") place=$home/.local/lib/vorn/vornd
  for kind in truncated older; do
    if [ $kind = truncated ]; then
      head -c 100000 "$vornd" >"$place"
    else
      # Other bytes that still run: the vornd with a tail of its own.
      { cat "$vornd"; echo "an older build"; } >"$place"
    fi
    chmod 700 "$place" && chown "$user:$user" "$place"
    before=$(inode "$place")
    check_run "$server: a $kind copy is replaced" "$CHECK_EMPTY" "${install[@]}" "$target"
    check_expect 0 "vorn: installed vornd $version ($arch) in ~/.local/lib/vorn/vornd on $target"$'\n' ''
    check_copy "$home" "$server: the $kind copy's replacement"
    CHECK_NAME="$server: the $kind copy's replacement is a new file"
    if [ "$(inode "$place")" != "$before" ]; then check_pass; else check_fail "the same inode"; fi
  done
  rm -rf "$home/.local"
  pids=()
  # Eight clients, each from an address of its own, as from eight machines:
  # Dropbear takes no more than five connections at once that have not yet
  # logged in from one address.
  for i in 1 2 3 4 5 6 7 8; do
    "$vorn" --install --vornd-dir "$at_hand" -o "BindAddress=127.0.0.$((10 + i))" -- "$target" \
      >"$CHECK_DIR/at-once.$i.out" 2>"$CHECK_DIR/at-once.$i.err" </dev/null &
    pids+=($!)
  done
  failed=
  for i in 1 2 3 4 5 6 7 8; do
    wait "${pids[$((i - 1))]}"
    status=$?
    [ "$status" = 0 ] && [ ! -s "$CHECK_DIR/at-once.$i.err" ] ||
      failed+=" install $i: status $status, $(cat "$CHECK_DIR/at-once.$i.err")"
  done
  CHECK_NAME="$server: eight installs at once all end with 0"
  if [ -z "$failed" ]; then check_pass; else check_fail "$failed"; fi
  check_copy "$home" "$server: eight installs at once leave one good copy"
  check_run "$server: a plain call after eight installs" "$CHECK_EMPTY" "$vorn" "$target" echo fine
  check_expect 0 $'fine\n' ''
}

job() {
  local shell=$1 user=$2 server
  CHECK_DIR=$HARNESS_DIR/jobs/$shell
  mkdir -m 755 "$CHECK_DIR"
  for server in "${servers[@]}"; do
    cell "$server" "$shell" "$user"
    [ "$shell" != bash ] || replaced "$server" "$user"
  done
  check_summary
}

# refusals: one user each, through OpenSSH, each refused in one line.
refusals() {
  local name home target
  CHECK_DIR=$HARNESS_DIR/jobs/refusals
  mkdir -m 755 "$CHECK_DIR"
  for name in sparc darwin freebsd ro noexec full open link group transit placeopen placetheirs; do
    harness_add_user "vorn$$-$name" /bin/sh || return 1
  done
  harness_add_user "vorn$$-noisy" "$HARNESS_DIR/noisy-sh" || return 1
  home() { echo "$HARNESS_DIR/home/vorn$$-$1"; }
  target() { echo "vorn$$-$1@$HARNESS_HOST_NOPATH"; }

  # The kernel names another machine, for this user alone (the uname of
  # the tools, made before any job started).
  check_run "an architecture with no vornd at hand" "$CHECK_EMPTY" "${install[@]}" "$(target sparc)"
  check_expect 1 '' "vorn: no vornd for sparc64 at hand; looked for $at_hand/vornd-sparc64 (--vornd-dir DIR names another directory)"$'\n'
  check_nothing_written "$(home sparc)" "no vornd at hand"
  CHECK_NAME="no vornd at hand: not even a directory was made"
  if [ -e "$(home sparc)/.local" ]; then check_fail "made $(home sparc)/.local"; else check_pass; fi

  # A host that is not Linux: refused by its name, with the way that needs
  # nothing there.
  local system
  for name in darwin freebsd; do
    system=FreeBSD
    [ $name = darwin ] && system="macOS (Darwin)"
    check_run "a $system host" "$CHECK_EMPTY" "${install[@]}" "$(target $name)"
    check_expect 1 '' "vorn: $(target $name) runs $system, where vornd does not run; call it with --no-vornd, which needs nothing installed; nothing was installed"$'\n'
    check_nothing_written "$(home $name)" "a $system host"
  done

  chmod 555 "$(home ro)"
  check_run "a home without write permission" "$CHECK_EMPTY" "${install[@]}" "$(target ro)"
  check_expect 1 '' "vorn: $(target ro): the home cannot hold vornd: writing in ~/.local/lib/vorn failed (read-only, full or over quota?); nothing was installed"$'\n'
  check_nothing_written "$(home ro)" "a home without write permission"

  # Homes that the user may write but that cannot hold an executable or the
  # whole file: a tmpfs mounted noexec, and one of 256 KiB.
  mkdir -m 700 "$(home noexec)/.local" "$(home full)/.local"
  mount -t tmpfs -o noexec,mode=700 vorn-noexec "$(home noexec)/.local" &&
    mount -t tmpfs -o size=256k,mode=700 vorn-full "$(home full)/.local" || return 1
  chown "vorn$$-noexec:" "$(home noexec)/.local" && chown "vorn$$-full:" "$(home full)/.local"
  check_run "a home mounted noexec" "$CHECK_EMPTY" "${install[@]}" "$(target noexec)"
  check_expect 1 '' "vorn: $(target noexec): the home cannot hold an executable: vornd in ~/.local/lib/vorn does not run there (mounted noexec?); nothing was installed"$'\n'
  check_nothing_written "$(home noexec)" "a home mounted noexec"
  check_run "a full home" "$CHECK_EMPTY" "${install[@]}" "$(target full)"
  check_expect 1 '' "vorn: $(target full): the home cannot hold vornd: writing in ~/.local/lib/vorn failed (read-only, full or over quota?); nothing was installed"$'\n'
  check_nothing_written "$(home full)" "a full home"
  umount "$(home noexec)/.local" "$(home full)/.local"

  mkdir -p "$(home open)/.local/lib/vorn" && chmod 777 "$(home open)/.local/lib/vorn" &&
    chown -R "vorn$$-open:" "$(home open)/.local"
  mkdir -p "$(home link)/.local/lib" "$(home link)/elsewhere" && ln -s ../elsewhere "$(home link)/.local/lib/vorn" &&
    chown -R -h "vorn$$-link:" "$(home link)/.local" "$(home link)/elsewhere"
  check_run "an install directory that is open" "$CHECK_EMPTY" "${install[@]}" "$(target open)"
  check_expect 1 '' "vorn: $(target open): ~/.local/lib/vorn may be written by others than its owner, who could replace vornd: vorn --no-vornd -- $(target open) chmod go-w .local/lib/vorn mends it; nothing was installed"$'\n'
  check_nothing_written "$(home open)" "an install directory that is open"
  check_run "an install directory that is link" "$CHECK_EMPTY" "${install[@]}" "$(target link)"
  check_expect 1 '' "vorn: $(target link): ~/.local/lib/vorn is a symbolic link, which could be pointed elsewhere: vornd goes only into directories of the login's own; nothing was installed"$'\n'
  check_nothing_written "$(home link)" "an install directory that is link"

  # A ~/.local that its group may write, as umask 002 makes it: the line
  # names it and the command that mends it, which, typed as printed (vorn
  # on the PATH), does; the install then goes through. ssh's options of the
  # install come along into that command.
  mkdir -m 775 "$(home group)/.local" && chown "vorn$$-group:" "$(home group)/.local"
  check_run "a ~/.local its group may write" "$CHECK_EMPTY" "${install[@]:0:1}" -o ConnectTimeout=30 \
    "${install[@]:1}" "$(target group)"
  check_expect 1 '' "vorn: $(target group): ~/.local may be written by others than its owner, who could replace vornd: vorn --no-vornd -o ConnectTimeout=30 -- $(target group) chmod go-w .local mends it; nothing was installed"$'\n'
  local mend
  mend=$(sed -n 's/.*who could replace vornd: \(.*\) mends it; nothing was installed$/\1/p' "$CHECK_ERR")
  mkdir -p -m 755 "$HARNESS_DIR/typed" && ln -sf "$vorn" "$HARNESS_DIR/typed/vorn"
  check_run "the mend, typed as printed: $mend" "$CHECK_EMPTY" env PATH="$HARNESS_DIR/typed:$PATH" sh -c "$mend"
  check_expect 0 '' ''
  CHECK_NAME="the mend took the group's write permission away"
  case $(stat -c %A "$(home group)/.local") in drwxr-xr-x) check_pass ;; *) check_fail "$(stat -c %A "$(home group)/.local")" ;; esac
  check_run "the install after the mend" "$CHECK_EMPTY" "${install[@]}" "$(target group)"
  check_expect 0 "vorn: installed vornd $version ($arch) in ~/.local/lib/vorn/vornd on $(target group)"$'\n' ''
  CHECK_NAME="nothing was written through the symbolic link"
  if [ -n "$(ls -A "$(home link)/elsewhere")" ]; then check_fail "$(ls -A "$(home link)/elsewhere")"; else check_pass; fi

  # A copy changed in transit, its length kept (an ssh in front of the real
  # one flips one byte of the upload): the host's checksum finds it, and
  # nothing is installed.
  check_run "a copy changed in transit" "$CHECK_EMPTY" env PATH="$HARNESS_DIR/flip:$PATH" "${install[@]}" "$(target transit)"
  check_expect 1 '' "vorn: $(target transit): the copy that arrived in ~/.local/lib/vorn has other bytes than were sent; nothing was installed"$'\n'
  check_nothing_written "$(home transit)" "a copy changed in transit"
  CHECK_NAME="a copy changed in transit: the flipping ssh did flip a byte of the upload"
  if [ -s "$HARNESS_DIR/flip/flipped" ]; then check_pass; else check_fail "it saw no upload"; fi

  # A login that prints 100 MB, the last line without a newline, in front
  # of every answer: the install reads on, keeps none of it and succeeds.
  python3 -c 'import resource, subprocess, sys
r = subprocess.run(sys.argv[2:], stdout=open(sys.argv[1] + ".out", "wb"), stderr=open(sys.argv[1] + ".err", "wb"))
open(sys.argv[1] + ".peak", "w").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(r.returncode)' "$CHECK_DIR/noisy" "${install[@]}" "$(target noisy)"
  CHECK_STATUS=$? CHECK_OUT=$CHECK_DIR/noisy.out CHECK_ERR=$CHECK_DIR/noisy.err CHECK_NAME="a login that prints 100 MB"
  check_expect 0 "vorn: installed vornd $version ($arch) in ~/.local/lib/vorn/vornd on $(target noisy)"$'\n' ''
  # ssh and vorn each stay small: the 100 MB pass through a pipe.
  CHECK_NAME="a login that prints 100 MB: the peak memory of vorn and its ssh ($(cat "$CHECK_DIR/noisy.peak") KiB)"
  if [ "$(cat "$CHECK_DIR/noisy.peak")" -lt 51200 ]; then check_pass; else check_fail "over 50 MiB"; fi

  # The finder runs no copy from a place the install would refuse: one
  # others may write to, one under another user's directory.
  mkdir -p "$(home placeopen)/.local/lib/vorn" "$(home placetheirs)/.local/lib/vorn" &&
    cp "$vornd" "$(home placeopen)/.local/lib/vorn/vornd" && cp "$vornd" "$(home placetheirs)/.local/lib/vorn/vornd" &&
    chown -R "vorn$$-placeopen:" "$(home placeopen)/.local" && chown -R "vorn$$-placetheirs:" "$(home placetheirs)/.local" &&
    chmod 777 "$(home placeopen)/.local/lib/vorn" && chown "vorn$$-open:" "$(home placetheirs)/.local/lib" || return 1
  for name in placeopen placetheirs; do
    check_run "a copy in a place the install refuses ($name) does not run" "$CHECK_EMPTY" "$vorn" "$(target $name)" echo ran
    check_expect 127 '' "vornd: ~/.local/lib/vorn/vornd is not run: ~/.local, ~/.local/lib and ~/.local/lib/vorn must each be a directory of the login user, not a symbolic link, that no one else may write to"$'\n'
  done
  chmod 700 "$(home placeopen)/.local/lib/vorn"
  check_run "the same copy, its place made safe, runs" "$CHECK_EMPTY" "$vorn" "$(target placeopen)" echo ran
  check_expect 0 $'ran\n' ''
  check_summary
}

echo "set up after $SECONDS s"
background=()
for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *} user=${login#* } user=${user%@*}
  job "$shell" "$user" >"$HARNESS_DIR/jobs/$shell.log" 2>&1 &
  background+=($! "$HARNESS_DIR/jobs/$shell.log")
done
refusals >"$HARNESS_DIR/jobs/refusals.log" 2>&1 &
background+=($! "$HARNESS_DIR/jobs/refusals.log")
failed=0
check_jobs_wait "${background[@]}" || failed=1

# A vornd on the login PATH (sshd's first port has HARNESS_DIR/bin first)
# runs before the installed one, as a distribution's package would; the
# install says so. Last, since Dropbear and tinysshd have that directory too.
CHECK_DIR=$HARNESS_DIR/jobs/shadowed CHECK_FAILED=0 CHECK_PASSED=0
mkdir -m 755 "$CHECK_DIR"
cp "$vornd" "$HARNESS_DIR/bin/vornd"
user=${E2E_LOGINS[0]#* } user=${user%@*}
target=$user@$HARNESS_HOST
check_run "a vornd on the login PATH: the install" "$CHECK_EMPTY" "${install[@]}" "$target"
check_expect 0 "vorn: vornd $version ($arch) is already in ~/.local/lib/vorn/vornd on $target; the login PATH's $HARNESS_DIR/bin/vornd runs first"$'\n' ''
check_run "a vornd on the login PATH runs first" "$CHECK_EMPTY" "$vorn" --sh "$target" 'readlink /proc/$PPID/exe'
check_expect 0 "$HARNESS_DIR/bin/vornd"$'\n' ''
check_run "--vornd still names one" "$CHECK_EMPTY" "$vorn" --vornd .local/lib/vorn/vornd --sh "$target" \
  'readlink /proc/$PPID/exe'
check_expect 0 "$HARNESS_DIR/home/$user/.local/lib/vorn/vornd"$'\n' ''
check_summary || failed=1
echo "done after $SECONDS s"
e2e_report_left_out
[ $failed -eq 0 ]
