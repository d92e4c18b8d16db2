# shellcheck shell=bash
# Sourced by the scripts that set a machine up: which Debian packages of a list are missing, and
# installing them. Sourcing it changes nothing on the machine.

# APT: apt-get as root (through sudo otherwise), asking nothing, and waiting for another package
# manager at work (an update run at boot) instead of failing on it.
APT=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
if [ "$(id -u)" -ne 0 ]; then APT=(sudo "${APT[@]}"); fi

# missing_packages PKG...: the packages of the list that are not installed, one per line.
missing_packages() {
  local p
  for p in "$@"; do
    # A package whose triggers still wait to run is installed all the same.
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -Eq "ok (installed|triggers-pending)" ||
      echo "$p"
  done
}

# install_packages PKG...: installs those of the list that are missing, without their
# recommendations; one line on standard error when it does, the package manager's own words too.
install_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  ((${#missing[@]})) || return 0
  echo "[$(date +%T)] installing ${missing[*]}" >&2
  "${APT[@]}" update -qq >&2
  "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2
}
