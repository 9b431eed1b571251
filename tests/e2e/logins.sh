# Which remote accounts the end-to-end scripts log in to, one per login shell.
# Needs sshd_harness.sh and a started harness.
#
# e2e_make_logins SHELL... fills E2E_LOGINS with "shellname user@host" entries.
# As root each shell gets a throwaway user (home inside HARNESS_DIR) that
# harness_stop deletes. A shell that is not installed, or a run not as root
# (only the current user's own shell then), fails unless VORN_E2E_OPT_OUT
# names it ("shell:NAME", "root"; opt_out.sh).
# A shell is named by its command (bash, ksh93, rc, ...); "ash" is busybox's,
# "rbash" is bash restricted (it refuses exec, a command with a "/", a
# redirection), which Debian's bash package installs as a link.

. "$(dirname "${BASH_SOURCE[0]}")/opt_out.sh"

E2E_ALL_SHELLS=(bash dash zsh tcsh fish mksh ksh93 yash posh ash rc rbash)

# The login shell's path for a shell name; fails when it is not installed.
e2e_shell_path() {
  local shell=$1 path
  if [ "$shell" = ash ]; then
    # busybox runs as the applet its argument 0 names, and ssh servers start
    # a login shell with argument 0 "ash" when its path ends in /ash.
    path=$(command -v busybox) || return 1
    mkdir -p -m 755 "$HARNESS_DIR/shells" || return 1
    ln -sf "$path" "$HARNESS_DIR/shells/ash" && echo "$HARNESS_DIR/shells/ash"
    return
  fi
  path=$(command -v "$shell") || return 1
  # bash is restricted only when started by the name rbash: the link itself,
  # which /etc/shells lists.
  if [ "$shell" = rbash ]; then
    echo "$path"
    return
  fi
  # The path itself, not an alternatives link: servers that check
  # /etc/shells find it listed there.
  realpath "$path"
}

e2e_make_logins() {
  local shell path name
  E2E_LOGINS=()
  if [ "$(id -u)" -ne 0 ]; then
    shell=$(getent passwd "$(id -un)" | cut -d: -f7)
    e2e_leave_out root "a throwaway user per login shell needs root; only $(id -un) with ${shell:-sh}" || return 1
    E2E_LOGINS+=("${shell##*/} $HARNESS_HOST")
    return 0
  fi
  for shell in "$@"; do
    if ! path=$(e2e_shell_path "$shell"); then
      e2e_leave_out "shell:$shell" "login shell $shell is not installed" || return 1
      continue
    fi
    name="vorn$$-$shell"
    harness_add_user "$name" "$path" || return 1
    # The user's home is its working directory on login; a file there shows globbing.
    E2E_LOGINS+=("$shell $name@$HARNESS_HOST")
  done
}
