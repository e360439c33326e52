#!/usr/bin/env bash
# Builds wasi-libc from Debian's source package (scripts/debian-source.sh) for
# the WebAssembly module with threads, and prints the folder that holds its
# libc.a and crt1-reactor.o (the sysroot's lib/wasm32-wasi/; the headers are
# in ../../include).
# Usage: build-wasi-libc.sh
#
# Debian's own build has no atomics: wasm-ld refuses it in a module with a
# shared memory, and its errno would be one variable for every thread. This
# one is compiled with the module's own features and with no allocator
# (MALLOC_IMPL=none: the module brings malloc and the rest over mimalloc).
# This wasi-libc has only the single thread model: with THREAD_MODEL=posix its
# musl half stops at #error. The single model still leaves errno
# _Thread_local; what it drops is the stdio and libc-internal locks.
#
# The result is kept in .cache/wasi-libc-threads/<version>-<key>/, <key> taken
# from the flags and the compiler, and later runs with the same source and
# flags print it without building; the build's output is in build.log there.
set -euo pipefail
cd "$(dirname "$0")/.."

cc=clang-14
ar=llvm-ar-14
nm=llvm-nm-14
wasm_ld=wasm-ld-14
# The module's own target features and thread-local model, as its toolchain
# file sets them (one definition: a library built otherwise would not link,
# or would place its thread-local variables differently).
toolchain=cmake/toolchains/wasm32-wasi.cmake
read -ra module_flags <<<"$(sed -n 's/^set(wasm_flags "\(.*\)")$/\1/p' "$toolchain")"
[ ${#module_flags[@]} -gt 0 ] || { echo "build-wasi-libc: no wasm_flags in $toolchain" >&2; exit 1; }
cflags=(-O2 -DNDEBUG "${module_flags[@]}")
make_vars=(MALLOC_IMPL=none THREAD_MODEL=single)

for tool in "$cc" "$ar" "$nm" "$wasm_ld" make; do
  command -v "$tool" >/dev/null || {
    echo "build-wasi-libc: no $tool; bash scripts/install-system-packages.sh installs it" >&2
    exit 1
  }
done

cache=$(pwd)/.cache/wasi-libc-threads
mkdir -p "$cache"
fetch_log=$cache/fetch.log
source=$(bash scripts/debian-source.sh wasi-libc libc-bottom-half/crt/crt1-reactor.c 2>"$fetch_log") || {
  echo "build-wasi-libc: fetching wasi-libc's source failed; the end of $fetch_log:" >&2
  tail -n 20 "$fetch_log" >&2
  exit 1
}
# The Debian version, so that a new revision's patches make a new build.
version=$(sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' "$source/debian/changelog")
[ -n "$version" ] || { echo "build-wasi-libc: no version in $source/debian/changelog" >&2; exit 1; }
key_text="$("$cc" --version | head -n 1)
${cflags[*]}
${make_vars[*]}"
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c 1-12)
out=$cache/$version-$key
lib=$out/sysroot/lib/wasm32-wasi

built() { [ -f "$lib/libc.a" ] && [ -f "$lib/crt1-reactor.o" ]; }

if ! built; then
  # One build at a time; a run that waited here finds the other's result.
  exec 9>"$cache/.lock"
  flock 9
fi
if ! built; then
  # Built beside the result and moved into place whole, so that a build that
  # fails or is stopped never looks cached. The Makefile leaves stamp files in
  # its source folder, so each build has a copy of the source of its own.
  work=$out.partial
  rm -rf "$work"
  mkdir -p "$work"
  log=$work/build.log
  # A failed build stays in $work, for a look, until the next run.
  fail() {
    echo "build-wasi-libc: $1; the end of $2:" >&2
    tail -n 40 "$2" >&2
    exit 1
  }
  printf '%s\n' "$key_text" >"$work/key"
  cp -a "$source/." "$work/src"
  jobs=$(nproc 2>/dev/null || echo 2)
  make -C "$work/src" -j "$jobs" finish CC="$cc" AR="$ar" NM="$nm" EXTRA_CFLAGS="${cflags[*]}" \
    "${make_vars[@]}" SYSROOT="$work/sysroot" OBJDIR="$work/obj" >"$log" 2>&1 ||
    fail "make failed" "$log"
  # The check wasm-ld makes when it links the module, over every object: each
  # one must allow a shared memory.
  "$wasm_ld" --no-entry --allow-undefined --shared-memory --import-memory --max-memory=67108864 \
    --whole-archive "$work/sysroot/lib/wasm32-wasi/libc.a" "$work/sysroot/lib/wasm32-wasi/crt1-reactor.o" \
    -o "$work/shared-memory-check.wasm" >"$work/shared-memory-check.log" 2>&1 ||
    fail "wasm-ld refuses the result in a module with a shared memory" "$work/shared-memory-check.log"
  rm -rf "$work/src" "$work/obj" "$work/shared-memory-check.wasm" "$work/shared-memory-check.log"
  rm -rf "$out"
  mv "$work" "$out"
fi
echo "$lib"
