#!/usr/bin/env bash
# Starts the sanitizer build of windmeter on the simulated anemometer in an X
# window, again and again, and ends each run at a random moment of a
# measurement cycle, either by a window manager's close request or by a click
# on "Konec měření":
#   scripts/close-storm.sh [RUNS]   (200 by default)
# Fails on any run that ends with a non-zero status, hangs, or makes
# AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WINDMETER_SANITIZE_BUILD_DIR:-build-sanitize}

if [ "${1:-}" = "--in-xvfb" ]; then
    runs=$2
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export LD_LIBRARY_PATH="$build_dir/lib/windmeter/simulated" PORTSIM_WIND=3.5
    source scripts/sanitizer-env.sh
    failed=0
    for run in $(seq "$runs"); do
        log="$work/run.log"
        "$build_dir/bin/windmeter" 2>"$log" &
        pid=$!
        window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Dravmo PALVINOR$' | head -n 1) || true
        # The first cycle starts 1.5 s after the window shows and lasts 1 s;
        # land anywhere from just before it to the middle of the second.
        sleep "$(awk -v seed="$RANDOM" 'BEGIN { srand(seed); printf "%.3f", 1.2 + rand() * 2.5 }')"
        if [ $((RANDOM % 2)) -eq 0 ]; then
            how=close-request
            [ -n "$window" ] && "$build_dir/tests/x11_close_window" "$window"
        else
            how=end-button
            # "Konec měření" stands at 128,176 and is 121 x 33 pixels.
            [ -n "$window" ] && xdotool mousemove --window "$window" 188 192 click 1
        fi
        status=0
        if ! timeout 20 tail --pid="$pid" -f /dev/null; then
            kill -9 "$pid" 2>/dev/null || true
            status=hang
        fi
        wait "$pid" 2>/dev/null || { [ "$status" = hang ] || status=$?; }
        if [ -z "$window" ] || [ "$status" != 0 ] || grep -qE 'Sanitizer|runtime error' "$log"; then
            failed=$((failed + 1))
            echo "run $run ($how): window ${window:-none}, status $status" >&2
            cat "$log" >&2
        fi
    done
    echo "$((runs - failed)) passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
fi

runs=${1:-200}
WINDMETER_BUILD_DIR=$build_dir ./scripts/build.sh -DWINDMETER_SANITIZE=ON >/dev/null
xvfb-run -a -s "-screen 0 640x480x24" "$0" --in-xvfb "$runs"
