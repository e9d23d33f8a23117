#!/usr/bin/env bash
# Lays out every tracked C and C++ source (.c, .cpp, .h) as .clang-format
# says (clang-format 14, Debian 12). With --check it changes nothing: it lists
# the files whose layout differs and exits with 1 if there are any.
# CLANG_FORMAT names another clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

format=${CLANG_FORMAT:-}
if [ -z "$format" ]; then
  format=$(command -v clang-format-14 || command -v clang-format || true)
fi
if [ -z "$format" ]; then
  echo "scripts/format.sh: clang-format not found (Debian package clang-format)" >&2
  exit 2
fi

jobs=$(nproc)
if [ "$check" = 0 ]; then
  git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 -r -P "$jobs" -n 16 "$format" -i
  exit 0
fi

# One line a file that differs; each is a single short write, so that the
# parallel checks do not mix their lines.
differ=$(git ls-files -z -- '*.c' '*.cpp' '*.h' |
  xargs -0 -r -P "$jobs" -I{} sh -c '"$1" --style=file "$2" | cmp -s - "$2" || echo "$2"' sh "$format" {} |
  sort)
if [ -n "$differ" ]; then
  echo "Not laid out as .clang-format says (scripts/format.sh lays them out):"
  printf '%s\n' "$differ" | sed 's/^/  /'
  exit 1
fi
echo "$(git ls-files -- '*.c' '*.cpp' '*.h' | wc -l) files laid out as .clang-format says"
