# Small checks for the end-to-end scripts: run a command, compare what it did.
# Each failure prints what was wanted and what came; check_summary ends the script.

CHECK_FAILED=0
CHECK_PASSED=0

# wait_until CMD...: polls CMD until it holds, for what happens after a call
# returns; the limit (30 s) only stops a hang.
wait_until() {
  local i
  for ((i = 0; i < 600; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# check_run NAME STDIN_FILE CMD... : runs CMD (by harness_run) with a hang timeout; leaves
# CHECK_OUT, CHECK_ERR (file paths) and CHECK_STATUS.
check_run() {
  local name=$1 input=$2
  shift 2
  CHECK_NAME=$name
  CHECK_OUT="$CHECK_DIR/out" CHECK_ERR="$CHECK_DIR/err"
  harness_run timeout -k 5 "${CHECK_TIMEOUT:-120}" "$@" <"$input" >"$CHECK_OUT" 2>"$CHECK_ERR"
  CHECK_STATUS=$?
}

check_fail() {
  CHECK_FAILED=$((CHECK_FAILED + 1))
  printf 'FAIL %s: %s\n' "$CHECK_NAME" "$*"
}

check_pass() {
  CHECK_PASSED=$((CHECK_PASSED + 1))
  printf 'ok   %s\n' "$CHECK_NAME"
}

# Shows bytes so that blanks, newlines and control bytes are visible.
check_show() { od -An -c "$1" | head -8; }

# check_expect STATUS OUT ERR : exact status, standard output and standard error.
# tinysshd ends the connection when input reaches it for a command it has
# already reaped, where OpenSSH's server and Dropbear drop such input. The
# guard that a call whose frame travels in the command text feeds on ssh's
# input can come after a fast command has ended; vornd takes it then or
# leaves a reader that holds the output until it is in
# (cmd/vornd/late_guard.h), so tinysshd has not reaped vornd when it comes.
# The caller's own input (-I) can still outrun a command that does not read
# it, as through plain ssh: the connection ends after the status and output
# have arrived and ssh adds its line about the closed connection. Behind
# tinysshd that one outcome passes, under a name that says so; a lost status
# or output fails.
check_tinysshd_dropped_after_status() {
  local want_status=$1 want_out=$2 want_err=$3 err
  case $CHECK_NAME in *tinysshd*) ;; *) return 1 ;; esac
  [ "$CHECK_STATUS" = "$want_status" ] && [ "$(cat "$CHECK_OUT"; echo x)" = "${want_out}x" ] || return 1
  err=$(cat "$CHECK_ERR"; echo x)
  case $err in "$want_err"*) ;; *) return 1 ;; esac
  err=${err#"$want_err"}
  printf '%s' "${err%x}" | LC_ALL=C grep -Eqx $'Connection to [^ ]+ closed by remote host\.\r' &&
    [ "$(printf '%s' "${err%x}" | wc -l)" = 1 ]
}

check_expect() {
  local want_status=$1 want_out=$2 want_err=$3 bad=0
  if check_tinysshd_dropped_after_status "$@"; then
    CHECK_NAME="$CHECK_NAME (tinysshd dropped the connection after the status and output)"
    check_pass
    return
  fi
  if [ "$CHECK_STATUS" != "$want_status" ]; then
    check_fail "status $CHECK_STATUS, wanted $want_status"; bad=1
  fi
  if [ "$(cat "$CHECK_OUT"; echo x)" != "${want_out}x" ]; then
    check_fail "stdout differs; wanted:"; printf '%s' "$want_out" >"$CHECK_DIR/want"
    check_show "$CHECK_DIR/want"; echo "  got:"; check_show "$CHECK_OUT"; bad=1
  fi
  if [ "$(cat "$CHECK_ERR"; echo x)" != "${want_err}x" ]; then
    check_fail "stderr differs; wanted:"; printf '%s' "$want_err" >"$CHECK_DIR/want"
    check_show "$CHECK_DIR/want"; echo "  got:"; check_show "$CHECK_ERR"; bad=1
  fi
  [ $bad -eq 0 ] && check_pass
}

# check_expect_match STATUS OUT ERR_REGEX : standard error holds a line matching ERR_REGEX.
check_expect_match() {
  local want_status=$1 want_out=$2 err_regex=$3 bad=0
  if [ "$CHECK_STATUS" != "$want_status" ]; then
    check_fail "status $CHECK_STATUS, wanted $want_status"; bad=1
  fi
  if [ "$(cat "$CHECK_OUT"; echo x)" != "${want_out}x" ]; then
    check_fail "stdout differs:"; check_show "$CHECK_OUT"; bad=1
  fi
  if ! grep -Eq -- "$err_regex" "$CHECK_ERR"; then
    check_fail "no line of stderr matches /$err_regex/; got:"; cat "$CHECK_ERR"; bad=1
  fi
  [ $bad -eq 0 ] && check_pass
}

check_summary() {
  if [ "$CHECK_FAILED" -ne 0 ] && [ -f "${HARNESS_DIR:-}/sshd.log" ]; then
    echo "the end of the server's log:"
    tail -n 30 "$HARNESS_DIR/sshd.log"
  fi
  # What VORN_E2E_OPT_OUT let the run leave out (opt_out.sh), beside the count.
  ! declare -F e2e_report_left_out >/dev/null || e2e_report_left_out
  printf '%d passed, %d failed\n' "$CHECK_PASSED" "$CHECK_FAILED"
  [ "$CHECK_FAILED" -eq 0 ]
}

# check_jobs_wait PID LOG...: waits for each background job, in the order
# given, and prints its log; fails when any job did.
check_jobs_wait() {
  local failed=0
  while [ $# -ge 2 ]; do
    wait "$1" || failed=1
    cat "$2"
    shift 2
  done
  [ $failed -eq 0 ]
}

# check_nothing_left USER: once the call has ended, no process of USER's is
# left on the remote side (the server's session process goes a moment later).
check_nothing_left() {
  local i left
  CHECK_NAME="$CHECK_NAME: nothing left running"
  for i in $(seq 200); do
    left=$(pgrep -u "$1" -a) || { check_pass; return; }
    sleep 0.05
  done
  check_fail "still running: $left"
}
