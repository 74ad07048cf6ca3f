#!/usr/bin/env bash
# Builds the Debian packages windlog_<version>_<arch>.deb and
# windmeter_<version>_<arch>.deb in build-deb/ (or
# $WINDMETER_PACKAGE_BUILD_DIR) with the prefix /usr, checks them with
# lintian and checks that windlog's needs no desktop library, and tries them
# without installing them: unpacked into a temporary folder, windlog alone
# records a few windows on its simulated Port library and draws them as SVG,
# and with windmeter's beside it, as PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
build_dir=${WINDMETER_PACKAGE_BUILD_DIR:-build-deb}
# Debian's compiler and linker hardening, as a package built by Debian gets it.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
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
LD_LIBRARY_PATH="$library_dir" PORTSIM_WIND=2.5 timeout -s TERM 4.5 \
    "$unpacked/usr/bin/windlog" --every 1 --output "$unpacked/wind.csv" || [ $? -eq 124 ]
records=$(grep -c ',ok,1,5,2.50,' "$unpacked/wind.csv" || true)
"$unpacked/usr/bin/windlog" plot "$unpacked/wind.csv" -o "$unpacked/wind.svg"
dpkg-deb -x "$windmeter_package" "$unpacked"
"$unpacked/usr/bin/windlog" plot "$unpacked/wind.csv" -o "$unpacked/wind.png"
if [ "$records" -ge 3 ] && [ -s "$unpacked/wind.svg" ] && [ -s "$unpacked/wind.png" ]; then
    echo "the unpacked windlog recorded $records windows and drew them, as SVG alone and as PNG with windmeter's helper"
    echo "1 passed, 0 failed"
else
    cat "$unpacked/wind.csv"
    echo "0 passed, 1 failed"
    exit 1
fi
