#!/usr/bin/env bash
# Fetches mimalloc's source from Debian's source package into .cache/mimalloc/
# (git-ignored) and prints the unpacked folder. The prebuilt binaries link this
# build of mimalloc statically; the repository never carries its source.
#
# The first run adds a deb-src entry for the suite this machine is configured
# for (root or sudo needed); later runs reuse the unpacked tree.
set -euo pipefail
cd "$(dirname "$0")/.."

cache=.cache/mimalloc
existing=$(find "$cache" -mindepth 3 -maxdepth 3 -name static.c -path '*/src/*' 2>/dev/null | head -n 1 || true)
if [ -n "$existing" ]; then
  dirname "$(dirname "$(realpath "$existing")")"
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

if ! apt-cache showsrc mimalloc 2>/dev/null | grep -q '^Package: mimalloc'; then
  add_source_entry
fi

mkdir -p "$cache"
(cd "$cache" && apt-get source -qq mimalloc >&2)
existing=$(find "$cache" -mindepth 3 -maxdepth 3 -name static.c -path '*/src/*' | head -n 1)
[ -n "$existing" ] || { echo "fetch-mimalloc: no mimalloc source tree under $cache" >&2; exit 1; }
dirname "$(dirname "$(realpath "$existing")")"
