#!/usr/bin/env bash
# Installs the given Debian packages that are not installed yet (apt-get, through sudo when not root).
set -euo pipefail
missing=()
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0
asRoot=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root: run this as root, or install sudo" >&2; exit 1; }
    asRoot=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
# sudo resets the environment, so the variable goes through env to reach apt and debconf.
"${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
