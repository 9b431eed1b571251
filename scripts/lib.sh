# Shared by the scripts: installs what scripts/packages.txt (or the list file
# given to ensure_packages) lists and is missing.
say() { printf '==> %s\n' "$*" >&2; }

ensure_packages() {
  local root missing=() pkg list
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  list=${1:-$root/scripts/packages.txt}
  while read -r pkg; do
    case "$pkg" in ''|'#'*) continue ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done < "$list"
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    say "missing packages; install them with:"
    printf 'sudo apt-get install -y %s\n' "${missing[*]}"
    exit 1
  fi
  say "installing ${missing[*]}"
  if [[ " ${missing[*]} " == *" tinysshd "* ]] && [ ! -e /etc/tinyssh/disable_tinysshd ]; then
    # The tests start tinysshd themselves. On a machine with systemd the
    # package would also start a listener on port 22 for good; the package's
    # own switch file keeps it from starting, now and after a reboot.
    say "keeping the tinysshd package's port 22 listener off (/etc/tinyssh/disable_tinysshd)"
    mkdir -p /etc/tinyssh && : >/etc/tinyssh/disable_tinysshd
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
