#!/bin/bash
# What a run may leave out: nothing unless VORN_E2E_OPT_OUT names it, and then
# it says so. A login shell, a server and the client that the machine lacks
# (asked for by a name no machine has, or by a program path that is not there)
# fail the call; named, they are left out with a line, and check_summary
# repeats them. As root, as the servers and throwaway users need it.
# Usage: opt_out_test.sh VORND
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/preamble.sh"
. "$here/servers.sh"

vornd=$1
e2e_root_or_skip "the throwaway users and servers need root"
# The run's own words only: those of the caller would change the outcome.
unset VORN_E2E_OPT_OUT
e2e_begin "$(dirname "$vornd")"
out=$CHECK_DIR/said

# expect_call NAME WANT_STATUS WANT_REGEX CMD...: CMD in this shell (it sets
# the variables the checks read), its status and a line of what it printed.
expect_call() {
  local name=$1 want=$2 regex=$3 status
  shift 3
  CHECK_NAME=$name
  "$@" >"$out" 2>&1
  status=$?
  if [ "$status" != "$want" ]; then
    check_fail "status $status, wanted $want; it said: $(cat "$out")"
  elif ! grep -Eq -- "$regex" "$out"; then
    check_fail "no line matches /$regex/; it said: $(cat "$out")"
  else
    check_pass
  fi
}

absent=vorn-no-such-shell
# The missing shell first: a failed call leaves no user behind to clash.
expect_call "a missing login shell fails" 1 "^FAIL shell:$absent: .*name \"shell:$absent\" in VORN_E2E_OPT_OUT" \
  e2e_make_logins "$absent" dash
VORN_E2E_OPT_OUT="ipv6 shell:$absent" expect_call "a missing login shell named is left out" 0 \
  "^left out: shell:$absent \(login shell $absent is not installed\)" e2e_make_logins dash "$absent"
CHECK_NAME="only the installed shell has a login"
if [ "${#E2E_LOGINS[@]}" = 1 ] && [ "${E2E_LOGINS[0]%% *}" = dash ]; then check_pass; else
  check_fail "logins: ${E2E_LOGINS[*]}"
fi

# A server whose program is not there, then one that is left out: the
# others still start.
SERVERS_TINYSSHD=$HARNESS_DIR/no-tinysshd expect_call "a missing server fails" 1 '^FAIL tinysshd: needs .*no-tinysshd' \
  servers_start_all tinysshd
SERVERS_TINYSSHD=$HARNESS_DIR/no-tinysshd SERVERS_DBCLIENT=$HARNESS_DIR/no-dbclient \
  VORN_E2E_OPT_OUT="dbclient tinysshd" expect_call "missing servers and clients named are left out" 0 \
  '^left out: dbclient \(needs .*no-dbclient' servers_start_all dropbear tinysshd dbclient
CHECK_NAME="the server that is there runs"
if servers_started dropbear && ! servers_started tinysshd && ! servers_started dbclient &&
  [ -n "${HARNESS_DROPBEAR_PID:-}" ] && kill -0 "$HARNESS_DROPBEAR_PID"; then
  check_pass
else
  check_fail "started: ${SERVERS_STARTED[*]}"
fi

# The summary says what was left out, even when every check passed.
summary_without_failures() {
  local CHECK_FAILED=0
  check_summary
}
expect_call "the summary names what was left out" 0 "^left out of this run: shell:$absent tinysshd dbclient\$" \
  summary_without_failures

check_summary
