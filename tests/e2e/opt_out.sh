# What an end-to-end or fleet run may leave out, and only when it is told to.
# A missing server, login shell or setting fails the run unless its word is in
# VORN_E2E_OPT_OUT (words apart by blanks):
#
#   root            not run as root: no throwaway user per login shell, no
#                   Dropbear, tinysshd or dbclient, no fleet, no servers_smoke
#   dropbear        Dropbear is not installed (also leaves out dbclient)
#   tinysshd        tinysshd or tcpserver is not installed
#   dbclient        Dropbear's client is not installed
#   ipv6            the machine has no IPv6 loopback
#   shell:NAME      the login shell NAME (bash, dash, ..., ash, rc) is not installed
#
#   VORN_E2E_OPT_OUT="tinysshd ipv6 shell:rc" ctest -L e2e
#
# Every word that leaves something out is printed as it does so ("left out:
# ..."), and again by check_summary, so a smaller run never looks like a full
# one.

# Sourced again (by logins.sh, say), it keeps what was left out so far.
declare -p E2E_LEFT_OUT &>/dev/null || E2E_LEFT_OUT=()

# e2e_opted_out WORD: true when VORN_E2E_OPT_OUT names WORD.
e2e_opted_out() {
  local word
  for word in ${VORN_E2E_OPT_OUT:-}; do
    [ "$word" = "$1" ] && return 0
  done
  return 1
}

# e2e_leave_out WORD REASON: true, saying so, when WORD may be left out;
# otherwise says that the run needs it, and how to leave it out, and fails.
e2e_leave_out() {
  local word=$1 reason=$2
  if e2e_opted_out "$word"; then
    printf 'left out: %s (%s), as VORN_E2E_OPT_OUT asks\n' "$word" "$reason"
    E2E_LEFT_OUT+=("$word")
    return 0
  fi
  printf 'FAIL %s: %s; to run without it, name "%s" in VORN_E2E_OPT_OUT\n' "$word" "$reason" "$word"
  return 1
}

# e2e_root_or_skip REASON: goes on as root. Otherwise the whole script is
# something only root can run: it exits with 77 (ctest's skip, where the test
# sets SKIP_RETURN_CODE) when "root" is named, else it fails. CI runs as root.
e2e_root_or_skip() {
  [ "$(id -u)" -eq 0 ] && return 0
  e2e_leave_out root "$1" || exit 1
  exit 77
}

# Prints what the run left out, if anything.
e2e_report_left_out() {
  [ ${#E2E_LEFT_OUT[@]} -eq 0 ] || printf 'left out of this run: %s\n' "${E2E_LEFT_OUT[*]}"
}
