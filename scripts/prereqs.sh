#!/usr/bin/env bash
# Makes sure the build prerequisites are on this machine. On Debian as root
# it installs what is missing; otherwise it names exactly what to install.
# Usage: scripts/prereqs.sh [extra Debian packages...]
set -euo pipefail

packages=(cmake g++ make libsqlite3-dev nlohmann-json3-dev libcli11-dev libgtest-dev googletest "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
else
  echo "Missing prerequisites. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
