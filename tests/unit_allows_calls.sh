#!/usr/bin/env bash
# The system calls windlog makes while it records (its file, archive, web
# page and a broker that isn't there, on the simulated anemometer) against the unit's SystemCallFilter=:
# systemd kills the service with SIGSYS at the first call the filter doesn't
# allow, which no run outside the service would show.
#   unit_allows_calls.sh UNIT PROGRAM SIMULATED-PORT-DIR
set -euo pipefail
unit=$1 program=$2 simulated=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The filter's groups, expanded as this machine's systemd knows them.
expand() {
    local item
    for item in "$@"; do
        if [[ $item == @* ]]; then
            # shellcheck disable=SC2046
            expand $(systemd-analyze syscall-filter --no-pager "$item" | tail -n +2 | sed 's/#.*//')
        else
            echo "$item"
        fi
    done
}
filter=$(sed -n 's/^SystemCallFilter=//p' "$unit")
[ -n "$filter" ] || { echo "$unit has no SystemCallFilter="; exit 1; }
[[ $filter != "~"* ]] || { echo "$unit's filter is a deny list: this check reads allow lists"; exit 1; }
# shellcheck disable=SC2086
expand $filter | sort -u >"$work/allowed"

port=$((20000 + RANDOM % 20000))
# The shell that becomes windlog tells its process id (its own few calls
# before the exec are counted too). A broker's password makes windlog keep
# itself out of core dumps; the broker isn't there, so it is tried in vain.
LD_LIBRARY_PATH=$simulated PORTSIM_WIND=3.5 WINDLOG_MQTT_PASSWORD=unused strace -f -qq -c -o "$work/calls" -- \
    sh -c 'echo $$ >"$0"; exec "$@"' "$work/pid" \
    "$program" --every 1 --output "$work/wind.csv" --archive "$work/wind.db" --http "127.0.0.1:$port" \
    --mqtt "mqtt://station@127.0.0.1:$((port + 1))" 2>"$work/said" &
tracer=$!
sleep 4
# Two pages, as a browser asks for them.
for path in / /api/now; do
    { exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'GET %s HTTP/1.0\r\n\r\n' "$path" >&3 && cat <&3 >/dev/null; } || true
    exec 3<&- 3>&-
done
sleep 2
kill -TERM "$(cat "$work/pid")"
wait "$tracer" || { cat "$work/said"; echo "windlog didn't end well under strace"; exit 1; }
grep -q ',ok,1,' "$work/wind.csv" || { cat "$work/said"; echo "windlog recorded no window under strace"; exit 1; }

# strace -c: a table, the call's name in the last column.
awk '/^-----/ { table = !table; next } table && $NF != "total" { print $NF }' "$work/calls" | sort -u >"$work/made"
[ -s "$work/made" ] || { cat "$work/calls"; echo "strace counted no call"; exit 1; }
outside=$(comm -23 "$work/made" "$work/allowed")
if [ -n "$outside" ]; then
    echo "windlog makes calls that $(basename "$unit")'s SystemCallFilter= doesn't allow:" $outside
    exit 1
fi
echo "$(basename "$unit"): the $(wc -l <"$work/made") calls windlog made are all allowed"
echo "1 passed, 0 failed"
