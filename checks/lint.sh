#!/usr/bin/env bash
# clang-format and clang-tidy over the project's C++ (the .clang-format and
# .clang-tidy at the root). Needs the add-on's compile database in build/,
# which `npm install` / `npm ci` writes.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'checks/*.cpp')
clang-format --dry-run --Werror "${sources[@]}"

[ -f build/compile_commands.json ] || { echo "lint: build/compile_commands.json is missing; run npm install first" >&2; exit 2; }
# The Windows files are not part of this machine's build: they are
# checked against the MinGW-w64 headers instead, when they are installed,
# with the waiting lock and condition, whose Windows half it then reads.
# The WebAssembly files likewise, for wasm32-wasi with the wasm32 libraries.
windows_units=(src/common/platform_windows.cpp src/napi/node_api_host_windows.cpp)
wasm_units=(src/common/platform_wasi.cpp src/wasm/module_runtime.cpp src/wasm/work_queue.cpp)
mapfile -t units < <(git ls-files 'src/*.cpp' | grep -vxF "${windows_units[@]/#/-e}" "${wasm_units[@]/#/-e}")
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
printf '%s\n' "${units[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p build --quiet 2>/dev/null
mingw=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
if [ -d "$mingw" ]; then
  clang-tidy --quiet "${windows_units[@]}" -- --target=x86_64-w64-mingw32 -std=c++20 -Isrc \
    -isystem "$mingw" -isystem "$mingw/x86_64-w64-mingw32" \
    -DBCRYPT_NATIVE_NODE_API_IMPORTS=__DELAY_IMPORT_DESCRIPTOR_libnode_api_delayed_a 2>/dev/null
fi
# (clang-tidy 14 for wasm32 takes blowfish_tables.h's extern table
# declarations for dynamically initialised statics; the host run checks that
# header.)
# With the toolchain file's target features, emnapi's Node-API headers and
# mimalloc's.
if [ -d /usr/include/wasm32-wasi/c++ ] && [ -d node_modules/emnapi/include/node ]; then
  read -ra wasm_flags <<<"$(sed -n 's/^set(wasm_flags "\(.*\)")$/\1/p' cmake/toolchains/wasm32-wasi.cmake)"
  mimalloc=$(bash scripts/fetch-mimalloc.sh 2>/dev/null)
  clang-tidy --quiet "${wasm_units[@]}" --checks=-bugprone-dynamic-static-initializers -- \
    --target=wasm32-wasi --sysroot=/usr -std=c++20 -fno-exceptions "${wasm_flags[@]}" -Isrc \
    -isystem node_modules/emnapi/include/node -isystem "$mimalloc/include" -DNAPI_VERSION=8 2>/dev/null
fi
bash checks/include_graph.sh
echo "lint: clang-format and clang-tidy are clean; the include graph of src/ points down"
