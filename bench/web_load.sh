#!/usr/bin/env bash
# The page's server under the loads that once took windlog down, measured
# against the same server idle in the same run: slow readers of a week of
# records, 500 live streams from one address, clients looping on a past
# day's picture from a record file. Two windlogs on a week of one-second
# records (an archive; a record file alone). Prints a Markdown section.
#   bench/web_load.sh
# Needs python3 and the simulated Port library; takes about two minutes.
set -euo pipefail
source "$(dirname "$0")/windlog-bench.sh"

# A week of one-second records, ending at the start of yesterday (UTC).
end=$(( $(date -u -d "$(date -u +%F)" +%s) - 86400 ))
start=$(( end - 7 * 86400 ))
python3 - "$start" "$end" >"$work/week.csv" <<'PY'
import sys, time
start, end = int(sys.argv[1]), int(sys.argv[2])
out = sys.stdout
out.write('time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort\n')
for t in range(start + 1, end + 1):
    pulses = 4 + t % 7
    speed = f'{pulses / 2:.2f}'
    out.write(f'{time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))},ok,1,{pulses},{speed},{speed},{speed},,,\n')
PY
"$windlog" import --archive "$work/week.db" "$work/week.csv" >/dev/null
cp "$work/week.csv" "$work/file.csv"

# A windlog serving its page; its port, from what it says, in served_port.
serve() {
    local name=$1; shift
    PORTSIM_WIND=3.5 "$windlog" --every 1 --http 127.0.0.1:0 "$@" >/dev/null 2>"$work/$name.err" &
    pids+=($!)
    for _ in $(seq 100); do grep -q 'web page at' "$work/$name.err" && break; sleep 0.1; done
    served_port=$(sed -n 's|.*web page at http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/$name.err")
}
serve archive --output "$work/archive.csv" --archive "$work/week.db"
archive_port=$served_port archive_pid=${pids[-1]}
serve file --output "$work/file.csv"
file_port=$served_port file_pid=${pids[-1]}
sleep 3

span="since=$(date -u -d @"$start" +%FT%TZ)&until=$(date -u -d @"$end" +%FT%TZ)"
past_day=$(date -u -d @$((start + 3 * 86400)) +%F)
table=$(ulimit -n 4096; python3 bench/web_load.py "$archive_port" "$archive_pid" "$file_port" "$file_pid" "$span" "$past_day")

# Counting went on exactly meanwhile: every second's record of the steady
# simulated wind has its pulses.
kill "$archive_pid" "$file_pid"
wait "$archive_pid" "$file_pid" 2>/dev/null || true
counted=$(awk -F, 'NR > 1 && $2 == "ok" { n += $3 } END { print n + 0 }' "$work/archive.csv")
wrong=$(awk -F, 'NR > 1 && $2 == "ok" && $4 != 7 * $3 { n++ } END { print n + 0 }' "$work/archive.csv")

cat <<EOF2
## windlog's page under load

Measured by \`bench/web_load.sh\` on $(date -u +%F), $(nproc) cores.

Two windlogs on the simulated anemometer, each with a week of one-second
records (604,800): one in its archive, one in its record file alone.
\`bench/web_load.py\` asks for /api/now 40 times under each load, 50 ms
apart, and reads each windlog's resident memory then; the ratios are to the
same windlog idle, in the same run.

$table

The archive's windlog measured $counted second(s) of a steady 3.5 m/s
meanwhile; $wrong record(s) held other than its 7 pulses a second.
EOF2
