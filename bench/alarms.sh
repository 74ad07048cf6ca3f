#!/usr/bin/env bash
# windlog's alarms, measured: how soon a change reaches an MQTT subscriber and
# starts the alarm command after the end of the window that decided it, and
# what 16 alarms cost in CPU. Prints a Markdown section; bench/run.sh puts it
# into RESULTS.md, with windmeter's CPU share of the same run as its argument.
#   bench/alarms.sh [WINDMETER-CPU-SHARE]   (a share of one core)
# Needs mosquitto, and the simulated Port library on LD_LIBRARY_PATH.
set -euo pipefail
source "$(dirname "$0")/windlog-bench.sh"
meter_share=${1:-}

percentile() { sort -g | awk -v p="$1" '{ v[NR] = $1 } END { i = int(p * NR + 0.999); if (i < 1) i = 1; printf "%.1f", v[i] }'; }

# A broker on a free loopback port.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'windlog/bench/alarm/#' -q 1 -F '%U %t %p' >"$work/mqtt" &
pids+=($!)
sleep 0.5

# The command notes when it starts, and the window's end that it is given.
cat >"$work/command" <<'SCRIPT'
#!/bin/sh
echo "$(date +%s.%N) $1 $2 $6" >>"$(dirname "$0")/calls"
SCRIPT
chmod +x "$work/command"

# A gusty wind and an alarm at 4 m/s with neither after nor hold, so that it
# changes often; 16 alarms in all for the CPU figure.
alarms=(--alarm 'flap:speed>=4')
for i in $(seq 1 15); do
    measure=$(echo speed gust mean2 mean10 | cut -d' ' -f$((i % 4 + 1)))
    failsafe=""
    [ $((i % 2)) -eq 1 ] || failsafe=",failsafe"
    alarms+=(--alarm "a$i:$measure>=$((i + 2)),clear=$((i + 1)),hold=$((i * 10))$failsafe")
done
seconds=120
PORTSIM_SEED=7 "$windlog" --every 60 --station bench --mqtt "mqtt://127.0.0.1:$port" "${alarms[@]}" \
    --alarm-command "$work/command" >/dev/null 2>"$work/stderr" &
recorder=$!
pids+=($recorder)
sleep 5
ticks_before=$(cpu_seconds "$recorder"); wall_before=$(date +%s.%N)
sleep "$seconds"
ticks_after=$(cpu_seconds "$recorder"); wall_after=$(date +%s.%N)
kill -TERM "$recorder"; wait "$recorder" || true
sleep 0.5
share=$(echo "($ticks_after - $ticks_before) / ($wall_after - $wall_before)" | bc -l)

# Each change of flap as the command and the subscriber saw it, in order: the
# window's end from the command's arguments, against the command's start and
# the message's arrival.
window_ends=$(awk '$2 == "flap" { print $4 }' "$work/calls" | while read -r end; do date -d "$end" +%s.%N; done)
starts=$(awk '$2 == "flap" { print $1 }' "$work/calls")
arrivals=$(awk '$2 == "windlog/bench/alarm/flap" { print $1 }' "$work/mqtt")
command_delays=$(paste -d' ' <(echo "$window_ends") <(echo "$starts") | awk 'NF == 2 { printf "%.3f\n", ($2 - $1) * 1000 }')
mqtt_delays=$(paste -d' ' <(echo "$window_ends") <(echo "$arrivals") | awk 'NF == 2 { printf "%.3f\n", ($2 - $1) * 1000 }')
changes=$(echo "$command_delays" | grep -c . || true)

echo "## windlog's alarms"
echo
echo "A gusty simulated wind for $seconds s, an alarm at 4 m/s on the one-second speed"
echo "without \`after\` or \`hold\`, so that it changes often ($changes changes), and 15 more"
echo "alarms on every measure (16 in all), with MQTT and an alarm command that notes"
echo "when it starts. The delay from the end of the window that decided a change (as"
echo "the counter stamps it, passed to the command) to the message at a subscriber"
echo "and to the command's start (as the command notes it with \`date\`, so starting"
echo "\`sh\` and \`date\` is in it):"
echo
echo "| delay after the window's end | median | p99 | longest | goal |"
echo "|---|---:|---:|---:|---:|"
for what in mqtt command; do
    if [ "$what" = mqtt ]; then delays=$mqtt_delays; name="the alarm at an MQTT subscriber"; else delays=$command_delays; name="the alarm command's start"; fi
    printf "| %s | %s ms | **%s ms** | %s ms | p99 100 ms |\n" "$name" "$(echo "$delays" | percentile 0.5)" \
        "$(echo "$delays" | percentile 0.99)" "$(echo "$delays" | percentile 1)"
done
echo
if [ -n "$meter_share" ]; then
    printf "windlog's CPU with 16 alarms, MQTT and the command: %.2f s a minute, **%.3f** of windmeter's.\n" \
        "$(echo "$share * 60" | bc -l)" "$(echo "$share / $meter_share" | bc -l)"
else
    printf "windlog's CPU with 16 alarms, MQTT and the command: %.2f s a minute.\n" "$(echo "$share * 60" | bc -l)"
fi
