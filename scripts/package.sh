#!/usr/bin/env bash
# Builds the Debian packages windlog_<version>_<arch>.deb and
# windmeter_<version>_<arch>.deb in build-deb/ (or
# $WINDMETER_PACKAGE_BUILD_DIR) with the prefix /usr, checks them with
# lintian and checks that windlog's needs no desktop library, and tries them
# without installing them: unpacked into a temporary folder, windlog alone
# records a few windows on its simulated Port library and draws them as SVG,
# and with windmeter's beside it, as PNG.
#   package.sh [--arch amd64|arm64|armhf]
# For another architecture than this machine's, it cross-builds them (in
# build-deb-ARCH/) with the toolchain files of packaging/toolchains, after
# installing what that needs (scripts/setup-cross.sh), and tries them under
# qemu-user-static.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=$(dpkg --print-architecture)
native=$arch
while [ $# -gt 0 ]; do
    case $1 in
        --arch) arch=${2:?--arch takes amd64, arm64 or armhf}; shift 2 ;;
        --arch=*) arch=${1#--arch=}; shift ;;
        *) echo "usage: package.sh [--arch amd64|arm64|armhf]" >&2; exit 2 ;;
    esac
done
./scripts/setup-debian.sh
cross=()
emulator=()
build_dir=${WINDMETER_PACKAGE_BUILD_DIR:-build-deb}
if [ "$arch" != "$native" ]; then
    ./scripts/setup-cross.sh "$arch"
    triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    cross=(--toolchain "packaging/toolchains/$triplet.cmake" -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE="$arch")
    emulator=("qemu-$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)-static")
    build_dir=${WINDMETER_PACKAGE_BUILD_DIR:-build-deb-$arch}
    # dpkg-buildflags and dpkg-shlibdeps (under cpack) for that architecture:
    # its libraries' package names, found with the cross tools.
    eval "$(dpkg-architecture -a "$arch" -s 2>/dev/null)"
fi
# Debian's compiler and linker hardening, as a package built by Debian gets it.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build_dir" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
    -DWINDMETER_SYSTEMD_UNIT_DIR=/lib/systemd/system >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" >/dev/null
(cd "$build_dir" && cpack -G DEB >/dev/null)
newest() { ls -t "$build_dir"/"$1"_*.deb | head -n 1; }
windlog_package=$(newest windlog)
windmeter_package=$(newest windmeter)
for package in "$windlog_package" "$windmeter_package"; do
    echo "$package"
    dpkg-deb --info "$package" | sed -n '/Package:/,$p'
done

echo "lintian:"
# lintian leaves folders of its own in TMPDIR: here they go with the script's.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
mkdir "$unpacked/lintian"
TMPDIR=$unpacked/lintian lintian --fail-on error,warning "$windlog_package" "$windmeter_package"

# A headless machine gets windlog without a desktop library.
desktop=$(dpkg-deb -f "$windlog_package" Depends | tr ',' '\n' | grep -E 'libqt6(gui|widgets|svg)|libx11|libgl' || true)
if [ -n "$desktop" ]; then
    echo "windlog's package depends on desktop libraries:" $desktop
    echo "0 passed, 1 failed"
    exit 1
fi

dpkg-deb -x "$windlog_package" "$unpacked"
library_dir=$(dirname "$(find "$unpacked/usr/lib" -path '*/windmeter/simulated/libPort.so')")
windlog=("${emulator[@]}" "$unpacked/usr/bin/windlog")
version=$(dpkg-deb -f "$windlog_package" Version)
told=$("${windlog[@]}" --version)
if [ "$told" != "windlog $version" ]; then
    echo "windlog --version says '$told', not 'windlog $version'"
    echo "0 passed, 1 failed"
    exit 1
fi
# A few windows recorded, with the page asked for the wind meanwhile.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(sleep 3; python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=1).read().decode())' \
    "http://127.0.0.1:$port/api/now" >"$unpacked/now.json" 2>/dev/null || true) &
LD_LIBRARY_PATH="$library_dir" PORTSIM_WIND=2.5 timeout -s TERM 4.5 \
    "${windlog[@]}" --every 1 --output "$unpacked/wind.csv" --http "127.0.0.1:$port" 2>/dev/null || [ $? -eq 124 ]
wait
records=$(grep -c ',ok,1,5,2.50,' "$unpacked/wind.csv" || true)
page=$(grep -c '"status": "ok"' "$unpacked/now.json" || true)
# check-port through the simulated plug that joins RTS to CTS.
checked=$(LD_LIBRARY_PATH="$library_dir" PORTSIM_LOOPBACK=1 PORTSIM_DRIVER_COUNTER=1 \
          "${windlog[@]}" check-port COM2 2>&1 | grep -c '^windlog will count by' || true)
"${windlog[@]}" plot "$unpacked/wind.csv" -o "$unpacked/wind.svg"
dpkg-deb -x "$windmeter_package" "$unpacked"
# windlog runs windmeter's helper for a PNG. Under qemu-user windlog can't
# start a program (qemu refuses the clone with CLONE_VM|CLONE_VFORK that Qt
# spawns one with, EINVAL), so there the helper draws windlog's SVG on its
# own, as windlog would have it.
if [ ${#emulator[@]} -eq 0 ]; then
    "$unpacked/usr/bin/windlog" plot "$unpacked/wind.csv" -o "$unpacked/wind.png"
    drew="as SVG alone and as PNG with windmeter's helper"
else
    "${emulator[@]}" "$(find "$unpacked/usr" -name windlog-png -type f)" "$unpacked/wind.png" <"$unpacked/wind.svg"
    drew="as SVG, and windmeter's helper drew that as PNG (on its own: under qemu-user windlog can't start it)"
fi
[ -s "$unpacked/wind.png" ] || drew=""
if [ "$records" -ge 3 ] && [ "$page" -eq 1 ] && [ "$checked" -eq 1 ] && [ -s "$unpacked/wind.svg" ] && [ -n "$drew" ]; then
    echo "the unpacked windlog $version for $arch recorded $records windows exactly, its page answered, check-port ran" \
         "through the simulated plug, and it drew them, $drew"
    echo "1 passed, 0 failed"
else
    echo "records: $records, the page: $page, check-port: $checked"
    cat "$unpacked/wind.csv"
    echo "0 passed, 1 failed"
    exit 1
fi
