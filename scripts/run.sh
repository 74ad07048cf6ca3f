#!/usr/bin/env bash
# Installs what is missing, builds and starts windmeter.
#   scripts/run.sh              on the real serial ports (COM1, COM2)
#   scripts/run.sh --simulated  on the simulated anemometer, no sensor needed
set -euo pipefail
cd "$(dirname "$0")/.."

simulated=false
if [ "${1:-}" = "--simulated" ]; then
    simulated=true
elif [ $# -gt 0 ]; then
    echo "usage: $0 [--simulated]" >&2
    exit 2
fi

./scripts/build.sh
build_dir=${WINDMETER_BUILD_DIR:-build}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "windmeter is built ($build_dir/bin/windmeter), but there is no display to show its window on." >&2
    echo "Start it from a desktop session, or set DISPLAY." >&2
    exit 1
fi

if $simulated; then
    export LD_LIBRARY_PATH="$PWD/$build_dir/lib/windmeter/simulated${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi
exec "$build_dir/bin/windmeter"
