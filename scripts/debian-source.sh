#!/usr/bin/env bash
# Fetches a Debian source package into .cache/<package>/ (git-ignored) and
# prints the unpacked folder, found by a file it must hold.
# Usage: debian-source.sh PACKAGE MARKER   (e.g. mimalloc src/static.c)
# The prebuilt binaries link mimalloc built from its source package
# (scripts/fetch-mimalloc.sh); the musl runtime of the platform checks builds
# musl's loader for arm64 from musl's. The repository never carries them.
#
# The first run adds a deb-src entry for the suite this machine is configured
# for (root or sudo needed); later runs reuse the unpacked tree.
set -euo pipefail
cd "$(dirname "$0")/.."

package=${1:?usage: debian-source.sh PACKAGE MARKER}
marker=${2:?usage: debian-source.sh PACKAGE MARKER}
cache=.cache/$package

unpacked() {
  local found
  found=$(find "$cache" -mindepth 2 -path "$cache/*/$marker" -type f 2>/dev/null | head -n 1 || true)
  [ -n "$found" ] && realpath "${found%/"$marker"}"
}

if unpacked; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The suite and mirror of the machine's own Debian entry, as a deb-src entry.
add_source_entry() {
  local suite mirror keyring list=/etc/apt/sources.list.d/bcrypt-native-deb-src.sources
  [ -f "$list" ] && return 0
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}")
  mirror=$(grep -hoE '^URIs:[[:space:]]*[^[:space:]]+/debian/?$' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    head -n 1 | awk '{print $2}')
  if [ -z "$mirror" ]; then
    mirror=$(grep -hoE '^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[^[:space:]]+/debian/?[[:space:]]' /etc/apt/sources.list 2>/dev/null |
      head -n 1 | awk '{print $NF}')
  fi
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
    "${mirror:?no Debian mirror configured}" "$suite" "$keyring" | $sudo tee "$list" >/dev/null
  $sudo apt-get update -qq
}

if ! apt-cache showsrc "$package" 2>/dev/null | grep -q "^Package: $package\$"; then
  add_source_entry
fi

mkdir -p "$cache"
(cd "$cache" && apt-get source -qq "$package" >&2)
unpacked || { echo "debian-source: no $package source tree with $marker under $cache" >&2; exit 1; }
