#!/bin/sh
# The functions of Linux alone that the Linux process backend calls, looked
# for among the undefined symbols (nm -u) of the programs' objects.
#   linux_calls.sh absent OBJECT...   the POSIX build: none may be called
#   linux_calls.sh present OBJECT...  the Linux build: the check must see the
#                                     ones that backend calls by name
# pidfd_open, prctl and dup3 are made through syscall(), which is listed.
set -u
mode=$1
shift
linuxOnly="clone clone3 syscall prctl pipe2 dup3 pidfd_open signalfd splice tee vmsplice getrandom memfd_create strerrordesc_np"
calledByName="clone syscall pipe2 signalfd splice tee getrandom memfd_create strerrordesc_np"
command -v nm >/dev/null || { echo "FAIL: nm is missing (binutils, in scripts/packages.txt)"; exit 1; }
undefined=$(nm -u "$@" 2>/dev/null | awk '{ print $NF }' | sed 's/@.*//' | sort -u)
[ -n "$undefined" ] || { echo "FAIL: nm found no undefined symbol in: $*"; exit 1; }
has() { printf '%s\n' "$undefined" | grep -qx "$1"; }
fails=0
if [ "$mode" = absent ]; then
  for f in $linuxOnly; do
    if has "$f"; then
      echo "FAIL: the POSIX build calls $f:"
      for o in "$@"; do nm -A -u "$o" 2>/dev/null | grep -w "$f" | sed 's/^/  /'; done
      fails=$((fails + 1))
    fi
  done
  [ $fails -eq 0 ] && echo "none of the Linux-only functions is called: $linuxOnly"
else
  for f in $calledByName; do
    has "$f" || { echo "FAIL: the Linux build does not call $f: the check looks in the wrong place"; fails=$((fails + 1)); }
  done
  [ $fails -eq 0 ] && echo "the Linux build calls each of: $calledByName"
fi
exit $fails
