#!/usr/bin/env bash
# AddressSanitizer + UndefinedBehaviorSanitizer runs (gcc):
#   1. the C++ tests, built into build-sanitize/ with the add-on, under CTest, with
#      LeakSanitizer on (the module's blocks come from the sanitizer's
#      allocator in these builds, so a leaked block is reported);
#   2. the JavaScript suite against the sanitized add-on of the same tree,
#      loaded in place of build/Release through BCRYPT_NATIVE_ADDON_PATH, with
#      the runtime preloaded into node (node itself is not leak-checked);
#   3. the lifecycle run (worker churn, exits with queued work, abort storms);
#   4. a leak check of the module under node: a representative workload with
#      LeakSanitizer on, failing only on leaks whose stack passes through the
#      add-on.
# Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
common=(-DBCRYPT_NATIVE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++)
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# One build tree for the C++ tests and the add-on, so the core is compiled once.
cmake -S . -B build-sanitize "${common[@]}" -DBCRYPT_NATIVE_TESTS=ON -DBCRYPT_NATIVE_ADDON=ON >/dev/null
cmake --build build-sanitize -j "$jobs"

echo "== C++ tests under ASan + UBSan + LSan"
# allocator_may_return_null: the death test of a failed allocation expects our
# own report, not the sanitizer's.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== JavaScript suite against the sanitized add-on"
addon=$PWD/build-sanitize/src/bcrypt_native.node
preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
# The packaging tests check the shipped entry points and binary, not the
# add-on's behaviour; they keep to build/Release and are left out here.
mapfile -t suite < <(ls tests/js/*.test.js | grep -vE '/(entries|package|cli|examples|linkage)\.test\.js$')
BCRYPT_NATIVE_ADDON_PATH=$addon LD_PRELOAD=$preload \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
  node --test "${suite[@]}"

echo "== lifecycle run against the sanitized add-on"
BCRYPT_NATIVE_ADDON_PATH=$addon LD_PRELOAD=$preload \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
  node checks/lifecycle.js 24 4

echo "== leaks of the module under node"
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
BCRYPT_NATIVE_ADDON_PATH=$addon LD_PRELOAD=$preload \
  ASAN_OPTIONS=detect_leaks=1:log_path=$reports/lsan:exitcode=0 LSAN_OPTIONS=suppressions=$PWD/checks/lsan.supp \
  node --expose-gc checks/leak_workload.js
if grep -l "bcrypt_native.node\|/src/\(common\|password\|napi\|js\|lanes\|async\|exports\)/" "$reports"/lsan.* 2>/dev/null; then
  grep -h -B2 -A30 "bcrypt_native" "$reports"/lsan.* | head -n 120
  echo "leaks from the module" >&2
  exit 1
fi
echo "no leak from the module"
