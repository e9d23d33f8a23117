#!/usr/bin/env bash
# Makes the .deb from a Linux build folder, installs it on this machine,
# checks its copyright file, builds and runs the examples against /usr, uses
# the Python module from the system's python3 (of the package's version), and
# removes the package again (and the group zizire when the package created
# it). Debian 12, as root.
#
#   packaging/check-deb.sh BUILD_DIR
set -euo pipefail

build_dir=$(realpath "${1:?usage: check-deb.sh BUILD_DIR}")
source_dir=$(realpath "$(dirname "$0")/..")
work=$(mktemp -d)
group_existed=0
getent group zizire >/dev/null && group_existed=1

cleanup() {
    dpkg --purge zizire >/dev/null 2>&1 || true
    if [ "$group_existed" = 0 ] && getent group zizire >/dev/null; then groupdel zizire; fi
    rm -rf "$work"
}
trap cleanup EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
dpkg-deb --info "$deb" | grep -E "Depends|Recommends"
# apt resolves the computed dependencies on a fresh system.
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
getent group zizire >/dev/null || { echo "postinst made no group zizire"; exit 1; }
grep -q "^License: Expat" /usr/share/doc/zizire/copyright
version=$(dpkg-deb -f "$deb" Version)

cmake -S "$source_dir/examples" -B "$work/examples" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/examples" >/dev/null
"$work/examples/read_tags" "sim:tags=2,out=none" | grep -q "2 tag(s)"
"$work/examples/print_label" "sim:out=$work/labels" | grep -q "printed one label"
test -f "$work/labels/manifest.json"
cc -std=c11 "$source_dir/examples/read_tags.c" $(pkg-config --cflags --libs zizire) -o "$work/read_tags"
"$work/read_tags" "sim:tags=1,out=none" | grep -q "1 tag(s)"
(cd / && env -u ZIZIRE_LIBRARY PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c \
    'import sys, zizire; assert zizire.__version__ == sys.argv[1], zizire.__version__
d = zizire.Device("sim:tags=3,out=none", zizire.Mode.READER); assert len(d.read_uid_list()) == 3; d.release()' "$version")
zizire --help >/dev/null
# The service runs as a user of its own with its hardening (systemd's
# exposure figure, 0 to 10, lower is safer).
unit=/lib/systemd/system/zizire-printer-app.service
grep -qx "DynamicUser=yes" "$unit" && grep -qx "StateDirectoryMode=0700" "$unit"
exposure=$(systemd-analyze security --offline=true "$unit" 2>/dev/null |
    sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e + 0 <= 2.0) }' ||
    { echo "the service's exposure is '$exposure', above 2.0"; exit 1; }
echo "the .deb installs, its examples build and run against /usr, and it removes cleanly"
