#!/usr/bin/env bash
# The real windmeter in a real X window (run under xvfb-run) on the simulated
# anemometer, ended as a user would:
#   e2e_xvfb.sh BUILD_DIR end-button
#     it opens COM2, powers the sensor, measures, and a mouse click on
#     "Konec měření" shuts the port and ends it with status 0;
#   e2e_xvfb.sh BUILD_DIR close-under-message
#     a switch to COM1 fails; while its message is open the window manager
#     asks the window to close. Whatever Qt does with that request (close the
#     window, close the message, or wait), once the message is closed the
#     program ends, at once or at the next close request, with the port shut
#     once, no line set after that, and status 0.
set -euo pipefail
build_dir=$1
scenario=$2
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT

fail() { echo "FAIL: $*" >&2; echo "trace:" >&2; cat "$trace" >&2; exit 1; }
windows() { xdotool search --onlyvisible --name '^Dravmo PALVINOR$' 2>/dev/null || true; }
main_window() {
    for id in $(windows); do
        xdotool getwindowgeometry "$id" | grep -q 'Geometry: 389x231' && echo "$id"
    done
}
wait_for() { # CONDITION-COMMAND..., up to 5 s
    for _ in $(seq 100); do "$@" && return 0; sleep 0.05; done
    return 1
}
cycle_done() { grep -qx 'REALTIME 0' "$trace"; }
message_open() { [ "$(windows | wc -l)" -eq 2 ]; }
message_closed() { [ "$(windows | wc -l)" -eq 1 ]; }

unset QT_QPA_PLATFORM
export LD_LIBRARY_PATH="$build_dir/lib/windmeter/simulated" PORTSIM_WIND=3.5 PORTSIM_TRACE="$trace"
[ "$scenario" = close-under-message ] && export PORTSIM_COM1=taken
"$build_dir/bin/windmeter" &
pid=$!

timeout 10 xdotool search --sync --onlyvisible --name '^Dravmo PALVINOR$' >/dev/null || fail "no window"
window=$(main_window)
wait_for cycle_done || fail "no measurement cycle ran"

case "$scenario" in
end-button)
    # Command1 stands at 128,176 and is 121 x 33 pixels.
    xdotool mousemove --window "$window" 188 192 click 1 ;;
close-under-message)
    # Option1 stands at 24,192 and is 73 x 17 pixels.
    xdotool mousemove --window "$window" 40 200 click 1
    wait_for message_open || fail "no port message"
    box=$(windows | grep -vx "$window")
    "$build_dir/tests/x11_close_window" "$window"
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || fail "ended while its message was open"
    if ! windows | grep -qx "$box"; then
        echo "the close request closed the message"
    else
        windows | grep -qx "$window" && echo "the close request waited" || echo "the window closed under the message"
        # The key's release finds the message gone: xdotool fails on that.
        xdotool key --window "$box" Return 2>/dev/null || true
        wait_for message_closed || fail "the message did not close on Return"
    fi
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then
        windows | grep -qx "$window" || fail "running on with no window to close"
        "$build_dir/tests/x11_close_window" "$window"
    fi ;;
*)
    fail "unknown scenario $scenario" ;;
esac

status=0
timeout 5 tail --pid="$pid" -f /dev/null || fail "still running after being ended"
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"

expected=$'OPENCOM COM2,9600,N,8,1 -> 2\nTXD 0\nRTS 0\nDTR 1'
[ "$(head -n 4 "$trace")" = "$expected" ] || fail "start-up calls"
[ "$(grep -cx CLOSECOM "$trace")" -eq 1 ] || fail "the port was not shut exactly once"
shutdown_at=$(grep -nx CLOSECOM "$trace" | cut -d: -f1)
[ "$(sed -n "$((shutdown_at - 3)),${shutdown_at}p" "$trace" | tr '\n' ' ')" = "DTR 0 RTS 0 TXD 0 CLOSECOM " ] ||
    fail "shutdown calls"
! tail -n +"$shutdown_at" "$trace" | grep -qE '^(OPENCOM|DTR|RTS|TXD)' || fail "lines set after the shutdown"
echo "1 passed, 0 failed"
