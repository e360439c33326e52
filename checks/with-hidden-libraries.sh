#!/usr/bin/env bash
# Runs a command in a private mount namespace (unshare -m, root needed) where
# every system library file whose name matches one of the patterns reads as
# empty: /dev/null is bind-mounted over each. A program that still needs one
# of them fails to load there.
# Usage: with-hidden-libraries.sh 'libstdc++.so*' ['libgcc_s.so*' ...] -- command [args...]
set -euo pipefail

patterns=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  patterns+=("$1")
  shift
done
[ $# -gt 1 ] && [ ${#patterns[@]} -gt 0 ] || { echo "usage: $0 PATTERN... -- COMMAND..." >&2; exit 2; }
shift

if [ "${BCRYPT_NATIVE_LIBRARIES_HIDDEN:-}" != 1 ]; then
  exec unshare -m env BCRYPT_NATIVE_LIBRARIES_HIDDEN=1 bash "$0" "${patterns[@]}" -- "$@"
fi

names=()
for pattern in "${patterns[@]}"; do
  names+=(${names[@]:+-o} -name "$pattern")
done
mapfile -t files < <(find /lib /usr/lib /usr/local/lib \( "${names[@]}" \) -type f 2>/dev/null)
for file in "${files[@]}"; do
  mount --bind /dev/null "$file"
done
echo "with-hidden-libraries: ${#files[@]} file(s) hidden: ${files[*]}" >&2
exec "$@"
