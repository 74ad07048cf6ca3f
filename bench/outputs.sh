#!/usr/bin/env bash
# windlog's outputs in one list, measured against an earlier windlog built
# beside it (by default the last commit before that list): the live page's
# weight, uncompressed and on the wire; the time from start to the page
# served with every output on; and the resident memory and CPU of the two
# recording the same wind side by side. Prints a Markdown section.
#   bench/outputs.sh [BEFORE]   (a commit; default d55e46d)
# Needs git, mosquitto, curl and the simulated Port library; builds BEFORE's
# windlog into the work folder (a few minutes).
set -euo pipefail
source "$(dirname "$0")/windlog-bench.sh"
before=${1:-d55e46d}
seconds=${OUTPUTS_BENCH_SECONDS:-60}

earlier_worktree "$before"
build_earlier_windlog

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
broker=$(free_port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$broker" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# Every output but the networks (which need their servers): the record file,
# the archive, MQTT with Home Assistant's discovery, the page, two alarms and
# their command. NAME names the run's files.
outputs() {
    local name=$1 http=$2
    echo --every 10 --output "$work/$name.csv" --archive "$work/$name.db" --mqtt "mqtt://127.0.0.1:$broker" \
        --ha-discovery --station "$name" --http "127.0.0.1:$http" --alarm gale:gust\>=10 --alarm calm:speed\>=0.5 \
        --alarm-command /bin/true
}

# Seconds from exec to "web page at" on stderr.
startup_seconds() {
    local program=$1 name=$2 start pid arguments
    rm -f "$work/$name".csv "$work/$name".db* "$work/$name".stderr
    read -ra arguments < <(outputs "$name" "$(free_port)")
    start=$(date +%s.%N)
    PORTSIM_SEED=7 "$program" "${arguments[@]}" 2>"$work/$name.stderr" >/dev/null &
    pid=$!
    until grep -q 'web page at' "$work/$name.stderr" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || { cat "$work/$name.stderr" >&2; exit 1; }
        sleep 0.002
    done
    echo "$(date +%s.%N) - $start" | bc -l
    kill -TERM "$pid"; wait "$pid" || true
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Taken in turns, so that both see the same machine.
for _ in 1 2 3 4 5 6 7; do
    startup_seconds "$windlog" new >>"$work/new.starts"
    startup_seconds "$old_windlog" old >>"$work/old.starts"
done
new_start=$(median <"$work/new.starts")
old_start=$(median <"$work/old.starts")

# Both side by side on the same gusty wind; the page of each asked for
# now and then, as an open page would.
new_port=$(free_port)
old_port=$(free_port)
rm -f "$work"/new.* "$work"/old.*
# shellcheck disable=SC2046
PORTSIM_SEED=7 "$windlog" $(outputs new "$new_port") >/dev/null 2>&1 &
new_pid=$!
# shellcheck disable=SC2046
PORTSIM_SEED=7 "$old_windlog" $(outputs old "$old_port") >/dev/null 2>&1 &
old_pid=$!
pids+=($new_pid $old_pid)
sleep 5
n0=$(cpu_seconds "$new_pid"); o0=$(cpu_seconds "$old_pid"); t0=$(date +%s.%N)
for _ in $(seq "$((seconds / 5))"); do
    curl -s "http://127.0.0.1:$new_port/api/now" >/dev/null; curl -s "http://127.0.0.1:$old_port/api/now" >/dev/null
    sleep 5
done
n1=$(cpu_seconds "$new_pid"); o1=$(cpu_seconds "$old_pid"); t1=$(date +%s.%N)
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
new_rss=$(rss "$new_pid"); old_rss=$(rss "$old_pid")

# The live view as a browser loads it: the page and what it names.
weigh() {
    local port=$1 encoding=$2 path total=0 size
    for path in / /app.js /chart.js /style.css /icon.svg $3; do
        size=$(curl -s -H "Accept-Encoding: $encoding" -o /dev/null -w '%{size_download}' "http://127.0.0.1:$port$path")
        total=$((total + size))
    done
    echo "$total"
}
new_plain=$(weigh "$new_port" identity "")
new_wire=$(weigh "$new_port" gzip "")
old_plain=$(weigh "$old_port" identity /history.js) # loaded with the live view then
kill -TERM "$new_pid" "$old_pid"; wait "$new_pid" "$old_pid" || true

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
new_cpu=$(echo "($n1 - $n0) / ($t1 - $t0) * 100" | bc -l)
old_cpu=$(echo "($o1 - $o0) / ($t1 - $t0) * 100" | bc -l)
cat <<EOF
## windlog's outputs in one list, against $before

Each windlog with the record file, the archive, MQTT with Home Assistant's
discovery, the page, two alarms and their command (not the networks), on the
simulated gusty wind, built and measured in this one run.

| | this windlog | $before | ratio |
|---|---|---|---|
| live view's first load, uncompressed | $new_plain B | $old_plain B | $(ratio "$new_plain" "$old_plain") |
| live view's first load, on the wire (gzip) | $new_wire B | $old_plain B | $(ratio "$new_wire" "$old_plain") |
| start to the page served (median of 7) | $(printf '%.0f' "$(echo "$new_start * 1000" | bc -l)") ms | $(printf '%.0f' "$(echo "$old_start * 1000" | bc -l)") ms | $(ratio "$new_start" "$old_start") |
| resident memory after $((seconds + 5)) s | $new_rss kB | $old_rss kB | $(ratio "$new_rss" "$old_rss") |
| CPU over $seconds s, side by side | $(printf '%.2f' "$new_cpu") % of a core | $(printf '%.2f' "$old_cpu") % of a core | $(ratio "$new_cpu" "$old_cpu") |
EOF
