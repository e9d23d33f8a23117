#!/usr/bin/env bash
# The main job in one command: installs what building the tool needs (and
# nothing else: no test frameworks, cross compilers or Wine), builds the
# library, lxfilo and the tool in build/demo, then prints a sample label with
# tag data on the simulated printer, reads the label's tag back, reports, and
# leaves the label's PNG in a folder whose path it prints.
# Usage: scripts/demo.sh [FOLDER] (default ./zizire-demo).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-zizire-demo}" && cd "${1:-zizire-demo}" && pwd)

"$here/scripts/install-deps.sh" demo
build="$here/build/demo"
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$here" && cmake --preset demo >/dev/null)
fi
# Quick when nothing changed; brings an older build up to date.
cmake --build "$build" -j "$(nproc)" --target zizire_cli lxfilo >/dev/null

exec "$build/bin/zizire" demo --out "$out"
