#!/usr/bin/env bash
# Installs the Debian 12 packages of the given sets, skipping what is there
# already. Needs root (or sudo) when something is missing.
#
#   scripts/install-deps.sh [--print] SET...
#
#   demo      building the library, lxfilo and the tool (scripts/demo.sh)
#   test      building and running every suite: Linux, sanitizers, the
#             Windows build under Wine, the fuzz targets, the benchmarks,
#             the layout and tidy checks
#   fixtures  the tools that make the suites' picture files
#   app       the printer application
#   compose   the composition engine and the tools its suites check it with
#   browser   the browser and Node.js of the web pages' tests
#   all       every set (the default)
#
# --print lists the packages of the sets and installs nothing.
set -euo pipefail

usage() {
  sed -n '4,18s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

declare -A sets=(
  [demo]="cmake g++ make pkg-config nlohmann-json3-dev libstb-dev libpng-dev libjpeg-dev libgif-dev"
  # clang's sanitizer and libFuzzer runtimes come with libclang-rt-dev, the
  # package that follows Debian's default clang.
  # python3-setuptools, -wheel, -pip and -venv: the wheel's build and its test
  # in a fresh virtual environment. The barcode readers and the zint tool
  # check the composition engine's symbols (python3-zxing-cpp runs under
  # Debian's python3, with python3-pil); python3-pyqt5.qtnfc is the NDEF
  # decoder that the tag tests check the tool's messages with.
  [test]="@demo python3 libgtest-dev googletest libbenchmark-dev g++-mingw-w64-x86-64 wine wine64
          clang libclang-rt-dev dpkg-dev clang-format clang-tidy
          python3-setuptools python3-wheel python3-pip python3-venv
          zbar-tools dmtx-utils python3-zxing-cpp python3-pil zint python3-pyqt5.qtnfc"
  [fixtures]="netpbm imagemagick python3-pil"
  # cups and cups-client: the private print service of the queue test;
  # lprint: the peer the application's benchmark measures against.
  [app]="libpappl-dev libpoppler-cpp-dev libcrypt-dev cups-ipp-utils python3-pil cups cups-client lprint"
  # fonts-wqy-microhei: the CJK font that the text tests find beside DejaVu.
  [compose]="libzint-dev libfreetype-dev libharfbuzz-dev libfribidi-dev libfontconfig-dev libpoppler-cpp-dev
             fonts-dejavu-core fonts-wqy-microhei zbar-tools dmtx-utils tesseract-ocr"
  [browser]="chromium nodejs npm"
  [all]="@test @fixtures @app @compose @browser"
)

# Packages whose command may come from elsewhere (Node.js from its makers'
# own packages brings npm with it, and conflicts with Debian's npm).
declare -A commands=([nodejs]=node [npm]=npm)

print_only=0
wanted=()
for argument in "$@"; do
  case $argument in
    --print) print_only=1 ;;
    -h | --help) usage ;;
    -*) echo "install-deps.sh: unknown option $argument" >&2; usage ;;
    *) wanted+=("$argument") ;;
  esac
done
[ ${#wanted[@]} -eq 0 ] && wanted=(all)

declare -A seen=()
packages=()
expand() {
  local name=$1 item
  if [ -z "${sets[$name]+set}" ]; then
    echo "install-deps.sh: no set \"$name\"; the sets: ${!sets[*]}" >&2
    exit 2
  fi
  for item in ${sets[$name]}; do
    if [ "${item#@}" != "$item" ]; then
      expand "${item#@}"
    elif [ -z "${seen[$item]+set}" ]; then
      seen[$item]=1
      packages+=("$item")
    fi
  done
}
for name in "${wanted[@]}"; do expand "$name"; done

if [ $print_only -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" && return 0
  [ -n "${commands[$1]+set}" ] && command -v "${commands[$1]}" >/dev/null 2>&1
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The browser tests' driver comes from the npm registry, at the version its
# lock file names (it downloads no browser: the tests use Debian's chromium).
# It goes into npm's cache; the test run installs it from there into the
# build folder, and never into the source tree.
if [ -n "${seen[npm]+set}" ]; then
  lock="$(cd "$(dirname "$0")/.." && pwd)/tests/app/browser/package-lock.json"
  if [ -f "$lock" ]; then
    version=$(node -p "require(process.argv[1]).packages['node_modules/playwright-core'].version" "$lock")
    if ! npm cache ls "playwright-core@$version" 2>/dev/null | grep -q "playwright-core-$version.tgz"; then
      echo "Putting the browser tests' playwright-core $version into npm's cache"
      npm cache add "playwright-core@$version" --loglevel=error
    fi
  fi
fi
