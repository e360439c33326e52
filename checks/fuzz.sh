#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan + UBSan) and runs
# each for a bounded time, starting from the seed corpus in the repository.
# New inputs go to a scratch corpus under build-fuzz/, never into the repo.
# A crash leaves its input in build-fuzz/artifacts/ and fails the run.
# Usage: checks/fuzz.sh [seconds per target, default 12]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-12}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
build=build-fuzz
targets=(fuzz_parse_hash_string fuzz_bcrypt_base64 fuzz_verify_password fuzz_salt_strings)

CXX=clang++ cmake -S . -B "$build" -DBCRYPT_NATIVE_FUZZ=ON -DBCRYPT_NATIVE_ADDON=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

mkdir -p "$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
failed=()
for target in "${targets[@]}"; do
  scratch="$build/corpus/$target"
  mkdir -p "$scratch"
  log="$build/$target.log"
  if "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$scratch" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    status=ok
  else
    status=FAILED
    failed+=("$target")
    tail -n 40 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  echo "fuzz $target: $status, ${runs:-?} executions (${speed:-?}/s), corpus $(ls "$scratch" | wc -l) new"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
