#!/usr/bin/env bash
# Builds the Debian package windmeter_<version>_<arch>.deb in build-deb/
# (or $WINDMETER_PACKAGE_BUILD_DIR) with the prefix /usr, checks it with
# lintian, and tries it without installing it: unpacked into a temporary
# folder, its windlog records a few windows on its simulated Port library and
# draws them.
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
package=$(ls -t "$build_dir"/windmeter_*.deb | head -n 1)
echo "$package"
dpkg-deb --info "$package" | sed -n '/Package:/,$p'

echo "lintian:"
lintian --fail-on error,warning "$package"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$package" "$unpacked"
library_dir=$(dirname "$(find "$unpacked/usr/lib" -path '*/windmeter/simulated/libPort.so')")
LD_LIBRARY_PATH="$library_dir" PORTSIM_WIND=2.5 timeout -s TERM 4.5 \
    "$unpacked/usr/bin/windlog" --every 1 --output "$unpacked/wind.csv" || [ $? -eq 124 ]
records=$(grep -c ',ok,1,5,2.50,' "$unpacked/wind.csv" || true)
"$unpacked/usr/bin/windlog" plot "$unpacked/wind.csv" -o "$unpacked/wind.png"
if [ "$records" -ge 3 ] && [ -s "$unpacked/wind.png" ]; then
    echo "the unpacked windlog recorded $records windows and drew them"
    echo "1 passed, 0 failed"
else
    cat "$unpacked/wind.csv"
    echo "0 passed, 1 failed"
    exit 1
fi
