#!/usr/bin/env bash
# Runs a command in a private mount namespace (unshare -m, root needed) where
# every libmimalloc file of the system reads as empty: /dev/null is
# bind-mounted over each. A binary that still needs the system's mimalloc
# fails to load there. When build/Release holds a source build, which does
# link the system's library, the script first checks that it fails to load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${BCRYPT_NATIVE_MIMALLOC_HIDDEN:-}" != 1 ]; then
  exec unshare -m env BCRYPT_NATIVE_MIMALLOC_HIDDEN=1 bash "$0" "$@"
fi

mapfile -t files < <(find /lib /usr/lib /usr/local/lib -name 'libmimalloc*.so*' -type f 2>/dev/null)
for file in "${files[@]}"; do
  mount --bind /dev/null "$file"
done
source_build=$root/build/Release/bcrypt_native.node
if [ -f "$source_build" ] && node -e 'require(process.argv[1])' "$source_build" 2>/dev/null; then
  echo "with-mimalloc-hidden: the system's mimalloc still loads" >&2
  exit 1
fi
echo "with-mimalloc-hidden: ${#files[@]} file(s) hidden: ${files[*]}" >&2
exec "$@"
