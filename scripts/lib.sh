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
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
