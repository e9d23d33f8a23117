#!/usr/bin/env bash
# Every suite of zizire: Linux, AddressSanitizer + UndefinedBehaviorSanitizer,
# the Windows build under Wine (warnings are errors in all three), and a short
# run of every fuzz target. Installs what is missing first (Debian 12): every
# set of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all

jobs=$(nproc)
export WINEDEBUG=-all
export WINEPREFIX="$PWD/build/wineprefix"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The test presets name no number of jobs: every core of this machine, and
# under Wine no more than the 8 that the Windows presets ran.
wine_jobs=$(( jobs < 8 ? jobs : 8 ))

run_preset() {
  local preset=$1 test_jobs=$2
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$test_jobs"
}

run_preset ci-linux "$jobs"
run_preset ci-asan "$jobs"
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true  # until the new prefix is set up in full
fi
# One Wine server for the whole run: programs that start while a server of
# their own winds down can fail to start at all.
wineserver -p || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Its services start with the first program; start them here, away from the
# tests' pipes, or a test that waits for the end of its program's output would
# wait for them.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
run_preset ci-windows "$wine_jobs"
echo "=== fuzz targets, short runs"
scripts/fuzz-short.sh
echo "=== all suites passed"
