#!/usr/bin/env bash
# Runs a command where every libmimalloc file of the system and its CMake
# package files read as empty (checks/with-hidden-libraries.sh: a private
# mount namespace, root needed), as on a system without mimalloc: a binary
# that still needs the system's mimalloc fails to load there, and a source
# build finds no mimalloc to link. When build/Release holds a source build,
# which does link the system's library, the script first checks that it fails
# to load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${BCRYPT_NATIVE_LIBRARIES_HIDDEN:-}" != 1 ]; then
  exec bash "$root/checks/with-hidden-libraries.sh" 'libmimalloc*.so*' 'mimalloc*.cmake' -- bash "$0" "$@"
fi

source_build=$root/build/Release/bcrypt_native.node
if [ -f "$source_build" ] && node -e 'require(process.argv[1])' "$source_build" 2>/dev/null; then
  echo "with-mimalloc-hidden: the system's mimalloc still loads" >&2
  exit 1
fi
exec "$@"
