#!/usr/bin/env bash
# The whole test suite: the C++ core under CTest, then the JavaScript surface.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

# The add-on itself is built by `npm install` (scripts/build-addon.js, into build/).
[ -f build/Release/bcrypt_native.node ] || node scripts/build-addon.js build
# The WebAssembly build, which the suite also runs on (BCRYPT_NATIVE_BACKEND=wasm).
[ -f wasm/bcrypt_native.wasm ] || node scripts/build-wasm.js

cmake -S . -B build-tests -DBCRYPT_NATIVE_TESTS=ON -DBCRYPT_NATIVE_ADDON=OFF >/dev/null
cmake --build build-tests -j "$jobs"
ctest --test-dir build-tests --output-on-failure -j "$jobs"

node --test tests/js/
