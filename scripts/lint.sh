#!/usr/bin/env bash
# clang-format and clang-tidy over the project's C++ (the .clang-format and
# .clang-tidy at the root). Needs the add-on's compile database in build/,
# which `npm install` / `npm ci` writes.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'scripts/*.cpp')
clang-format --dry-run --Werror "${sources[@]}"

[ -f build/compile_commands.json ] || { echo "lint: build/compile_commands.json is missing; run npm install first" >&2; exit 2; }
mapfile -t units < <(git ls-files 'src/*.cpp')
jobs=$(nproc 2>/dev/null || echo 2)
printf '%s\n' "${units[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p build --quiet 2>/dev/null
bash scripts/include_graph.sh
echo "lint: clang-format and clang-tidy are clean; the include graph of src/ points down"
