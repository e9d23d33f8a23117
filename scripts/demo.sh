#!/usr/bin/env bash
# The main job in one command: builds the tool (Linux preset) if needed, then
# prints a sample label with tag data on the simulated printer, reads the
# label's tag back, reports, and leaves the label's PNG in a folder whose
# path it prints. Usage: scripts/demo.sh [FOLDER] (default ./zizire-demo).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-zizire-demo}" && cd "${1:-zizire-demo}" && pwd)

"$here/scripts/install-deps.sh"
build="$here/build/linux"
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$here" && cmake --preset linux >/dev/null)
fi
# Quick when nothing changed; brings an older build up to date.
cmake --build "$build" -j "$(nproc)" --target zizire_cli lxfilo >/dev/null

exec "$build/bin/zizire" demo --out "$out"
