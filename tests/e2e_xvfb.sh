#!/usr/bin/env bash
# The real windmeter in a real X window (run under xvfb-run) on the simulated
# anemometer: it opens COM2, powers the sensor, measures, and a mouse click on
# "Konec měření" shuts the port and ends it with status 0.
#   e2e_xvfb.sh BUILD_DIR
set -euo pipefail
build_dir=$1
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT

fail() { echo "FAIL: $*" >&2; echo "trace:" >&2; cat "$trace" >&2; exit 1; }

unset QT_QPA_PLATFORM
LD_LIBRARY_PATH="$build_dir/lib/windmeter/simulated" PORTSIM_WIND=3.5 PORTSIM_TRACE="$trace" \
    "$build_dir/bin/windmeter" &
pid=$!

window=$(timeout 10 xdotool search --sync --name '^Dravmo PALVINOR$' | head -n 1) || fail "no window"
for _ in $(seq 50); do
    grep -qx 'REALTIME 0' "$trace" && break
    sleep 0.1
done
grep -qx 'REALTIME 0' "$trace" || fail "no measurement cycle ran"

# Command1 stands at 128,176 and is 121 x 33 pixels.
xdotool mousemove --window "$window" 188 192 click 1
status=0
timeout 5 tail --pid="$pid" -f /dev/null || fail "still running after the click"
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"

expected=$'OPENCOM COM2,9600,N,8,1 -> 2\nTXD 0\nRTS 0\nDTR 1'
[ "$(head -n 4 "$trace")" = "$expected" ] || fail "start-up calls"
[ "$(tail -n 4 "$trace" | tr '\n' ' ')" = "DTR 0 RTS 0 TXD 0 CLOSECOM " ] || fail "shutdown calls"
echo "1 passed, 0 failed"
