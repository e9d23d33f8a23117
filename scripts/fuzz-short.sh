#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) in build/fuzz, replays every input of their corpora (seeds and
# regressions), then fuzzes each target for a short time, all in parallel.
# Exits non-zero when a target crashes, leaks, or fails one of its checks;
# the input that did it is kept under build/fuzz/fuzz-work/<target>/artifacts.
#   ZIZIRE_FUZZ_SECONDS  seconds of fuzzing per target (default 20)
#   ZIZIRE_FUZZ_BUILD    build folder (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ZIZIRE_FUZZ_BUILD:-build/fuzz}
seconds=${ZIZIRE_FUZZ_SECONDS:-20}
targets=(status_fuzzer rfid_reply_fuzzer raster_fuzzer device_fuzzer image_fuzzer template_fuzzer batch_data_fuzzer ndef_fuzzer
         worker_protocol_fuzzer)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIZIRE_FUZZ=ON -DZIZIRE_BUILD_BENCH=OFF -DZIZIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"

# One target: the corpus replay, then the run. New inputs go to a scratch
# corpus in the build folder, never into the repository's.
run_target() {
  local target=$1 work="$build/fuzz-work/$1"
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  "$build/bin/fuzz/$target" -runs=0 -artifact_prefix="$work/artifacts/" "fuzz/corpus/$target" &&
    "$build/bin/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -timeout=25 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" "fuzz/corpus/$target"
}

declare -A pids
for target in "${targets[@]}"; do
  run_target "$target" >"$build/fuzz-$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    echo "fuzz $target: $(grep -E '^Done [0-9]+ runs' "$build/fuzz-$target.log" | tail -1)"
  else
    failed=1
    echo "fuzz $target: FAILED (log $build/fuzz-$target.log)"
    grep -E 'check failed|ERROR:|SUMMARY:|Test unit written' "$build/fuzz-$target.log" | head -20 || true
  fi
done
exit $failed
