#!/usr/bin/env bash
# Makes docs/windmeter.png: the window with a reading, under Xvfb, on the
# simulated anemometer's gusty wind (a fixed seed, so the picture repeats).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WINDMETER_BUILD_DIR:-build}

if [ "${1:-}" = "--in-xvfb" ]; then
    LD_LIBRARY_PATH="$build_dir/lib/windmeter/simulated" PORTSIM_SEED=11 "$build_dir/bin/windmeter" &
    pid=$!
    window=$(timeout 10 xdotool search --sync --name '^Dravmo PALVINOR$' | head -n 1)
    sleep 4.3 # two readings in
    import -window "$window" docs/windmeter.png
    kill "$pid"
    exit 0
fi

./scripts/build.sh
if ! command -v import >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends imagemagick
fi
mkdir -p docs
xvfb-run -a -s "-screen 0 640x480x24" "$0" --in-xvfb
echo "docs/windmeter.png"
