# Which remote accounts the end-to-end scripts log in to, one per login shell.
# Needs sshd_harness.sh and a started harness.
#
# e2e_make_logins SHELL... fills E2E_LOGINS with "shellname user@host" entries.
# As root each shell gets a throwaway user (home inside HARNESS_DIR) that
# harness_stop deletes; otherwise only the current user's own shell is there.

e2e_make_logins() {
  local shell path name
  E2E_LOGINS=()
  if [ "$(id -u)" -ne 0 ]; then
    shell=$(getent passwd "$(id -un)" | cut -d: -f7)
    echo "skipped: needs root for per-shell users; running only as $(id -un) with ${shell:-sh}"
    E2E_LOGINS+=("${shell##*/} $HARNESS_HOST")
    return 0
  fi
  for shell in "$@"; do
    if ! path=$(command -v "$shell"); then
      echo "skipped: login shell $shell is not installed"
      continue
    fi
    name="vorn$$-$shell"
    harness_add_user "$name" "$path" || return 1
    # The user's home is its working directory on login; a file there shows globbing.
    E2E_LOGINS+=("$shell $name@$HARNESS_HOST")
  done
}
