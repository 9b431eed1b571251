# The start every end-to-end script shares: the libraries, the harness's
# server with BINDIR's vornd, the traps that end it, the client's PATH and the
# directory of check.sh. Source it from bash, then call e2e_begin:
#
#   . "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
#   e2e_begin BINDIR [HELPER...]   # exits with 1 when the server does not start
#   check_run "echo" "$CHECK_EMPTY" vorn "$HARNESS_HOST" echo hi
#
# It sources sshd_harness.sh, check.sh, logins.sh and opt_out.sh, which a
# script may also source one by one, as before. After e2e_begin:
#   PATH         starts with HARNESS_PATH (the harness's ssh); LC_ALL=C
#   CHECK_DIR    HARNESS_DIR/check (mode 755, so throwaway users reach it)
#   CHECK_EMPTY  an empty file there, the input of most checks
# harness_stop runs on exit; a hang-up, an interrupt or a termination exits
# with 129 (and so runs it too). Functions that must run before the server
# goes belong in HARNESS_STOP_HOOKS.

E2E_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$E2E_LIB/sshd_harness.sh"
. "$E2E_LIB/check.sh"
. "$E2E_LIB/logins.sh"
. "$E2E_LIB/opt_out.sh"

e2e_begin() {
  trap harness_stop EXIT
  trap 'exit 129' HUP INT TERM
  harness_start "$@" || exit 1
  export PATH="$HARNESS_PATH:$PATH" LC_ALL=C
  CHECK_DIR=$HARNESS_DIR/check
  mkdir -m 755 "$CHECK_DIR" || exit 1
  CHECK_EMPTY=$CHECK_DIR/empty
  : >"$CHECK_EMPTY"
}
