#!/bin/sh
# Under valgrind a vfork runs as a fork: the child's memory is not the
# daemon's, so a failed exec must still reach the daemon through its error
# pipe and give the line and status 1, not a silent 127.
# Usage: unshared_vfork.sh VORND
set -u
vornd=$1
command -v valgrind >/dev/null || { echo "FAIL: valgrind is missing (scripts/packages.txt lists it)"; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fails=0
# check FRAME STATUS STDERR STDOUT
check() {
  printf '%s' "$1" >"$work/in"
  valgrind -q --log-file="$work/valgrind.log" "$vornd" <"$work/in" >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" != "$2" ] || [ "$(cat "$work/err")" != "$3" ] || [ "$(cat "$work/out")" != "$4" ]; then
    echo "FAIL: $1: status $status (want $2), stderr [$(cat "$work/err")] (want [$3]), stdout [$(cat "$work/out")] (want [$4])"
    fails=$((fails + 1))
  fi
}
check '4:exec,14:/nonexistent/x,0:,' 1 'vornd: fork/exec /nonexistent/x: no such file or directory' ''
# The first launch succeeds and the second fails: each uses the pipe.
check '4:exec,9:/bin/echo,2:hi,0:,4:exec,1:/,0:,' 1 'vornd: fork/exec /: permission denied' 'hi'
check '4:exec,9:/bin/echo,2:hi,0:,' 0 '' 'hi'
[ "$fails" -eq 0 ] && echo "all checks passed"
exit "$fails"
