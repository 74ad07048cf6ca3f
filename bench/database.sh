#!/usr/bin/env bash
# The database output, measured against Debian's VictoriaMetrics (unpacked
# into .tools/ by the set-up script), started on loopback in the work folder
# and stopped at the end: a year of one-minute records backfilled from the
# archive (its time, windlog's CPU and the server's, the bytes a record
# takes), then windlog's CPU with the output on against off, both at once on
# the same wind. Prints a Markdown section.
#   bench/database.sh
# Needs curl, sqlite3 and the simulated Port library.
set -euo pipefail
source "$(dirname "$0")/windlog-bench.sh"
victoria_metrics=${VICTORIA_METRICS:-$PWD/.tools/usr/bin/victoria-metrics}
seconds=${DATABASE_BENCH_SECONDS:-120}
days=${DATABASE_BENCH_DAYS:-365} # a year, unless told otherwise
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
metric() { curl -s "http://127.0.0.1:$1/metrics" | awk -v name="$2" '$1 == name { print $2 }'; }

vm_port=$(free_port)
"$victoria_metrics" -storageDataPath="$work/vm" -httpListenAddr="127.0.0.1:$vm_port" -retentionPeriod=100y \
    -dedup.minScrapeInterval=1s >"$work/vm.log" 2>&1 &
vm_pid=$!
pids+=($vm_pid)
until curl -sf "http://127.0.0.1:$vm_port/health" >/dev/null; do sleep 0.2; done

# A year of one-minute records that ended yesterday, in an archive.
first=$(date -u -d '367 days ago' +%F)
"$PWD/$build_dir/bench/windlog_synthetic_records" "$days" "$first" 7 >"$work/year.csv"
"$windlog" import --archive "$work/year.db" "$work/year.csv" >/dev/null 2>&1
records=$(sqlite3 "$work/year.db" 'SELECT count(*) FROM records')

# windlog sends it all from the archive beside its own live records; done
# when its backlog is empty.
http_port=$(free_port)
PORTSIM_WIND=3.5 "$windlog" --every 60 --output /dev/null --archive "$work/year.db" --station bench \
    --database "http://127.0.0.1:$vm_port/write" --database-backfill-days 400 --http "127.0.0.1:$http_port" \
    2>"$work/backfill.log" &
backfill_pid=$!
pids+=($backfill_pid)
start=$(date +%s.%N)
vm_cpu0=$(cpu_seconds $vm_pid)
until [ "$(metric "$http_port" windlog_database_sent_total)" -ge "$records" ] 2>/dev/null \
      && [ "$(metric "$http_port" windlog_database_backlog)" = 0 ]; do
    kill -0 $backfill_pid || { cat "$work/backfill.log" >&2; exit 1; }
    sleep 0.2
done
end=$(date +%s.%N)
backfill_cpu=$(cpu_seconds $backfill_pid)
vm_cpu=$(echo "$(cpu_seconds $vm_pid) - $vm_cpu0" | bc -l)
sent=$(metric "$http_port" windlog_database_sent_total)
bytes_a_record=$(echo "$(metric "$http_port" windlog_database_sent_bytes_total) / $sent" | bc -l)
kill -TERM $backfill_pid; wait $backfill_pid || true
curl -s "http://127.0.0.1:$vm_port/internal/force_flush" >/dev/null
stored=$(curl -s "http://127.0.0.1:$vm_port/api/v1/export" -d 'match[]=wind_seconds{station="bench"}' |
         python3 -c 'import json, sys; print(sum(len(json.loads(line)["values"]) for line in sys.stdin))')

# windlog itself, with and without the output, both at once on the same
# gusty wind, a record a second to the record file and the archive: the
# share of a core.
record() {
    PORTSIM_SEED=7 "$windlog" --every 1 --output "$work/$1.csv" --archive "$work/$1.db" "${@:2}" \
        2>"$work/$1.log" &
}
record on --database "http://127.0.0.1:$vm_port/write" --station on; on_pid=$!
record off; off_pid=$!
pids+=($on_pid $off_pid)
sleep 5
n0=$(cpu_seconds $on_pid); f0=$(cpu_seconds $off_pid); t0=$(date +%s.%N)
sleep "$seconds"
n1=$(cpu_seconds $on_pid); f1=$(cpu_seconds $off_pid); t1=$(date +%s.%N)
kill -TERM $on_pid $off_pid; wait $on_pid $off_pid || true
on_cpu=$(echo "($n1 - $n0) / ($t1 - $t0) * 100" | bc -l)
off_cpu=$(echo "($f1 - $f0) / ($t1 - $t0) * 100" | bc -l)

elapsed=$(echo "$end - $start" | bc -l)
cat <<EOT
## windlog's records to a time-series database

Against Debian's VictoriaMetrics (unpacked by the set-up script),
on loopback, in this one run.

A year of one-minute records ($records, imported into an archive) sent from
the archive by \`windlog --database --database-backfill-days 400\`, in batches
of 5000, beside its own live records:

| | |
|---|---|
| until the backlog was empty | $(printf '%.1f' "$elapsed") s ($(printf '%.0f' "$(echo "$records / $elapsed" | bc -l)") records a second) |
| windlog's CPU | $(printf '%.1f' "$backfill_cpu") s |
| VictoriaMetrics' CPU | $(printf '%.1f' "$vm_cpu") s |
| points of wind_seconds stored | $stored |
| line protocol a record | $(printf '%.0f' "$bytes_a_record") bytes |

So one station writes $(printf '%.0f' "$(echo "1440 * $bytes_a_record / 1024" | bc -l)") kB a day at a record a minute (1440 records,
$(printf '%.4f' "$(echo "1 / 60" | bc -l)") records a second), and $(printf '%.1f' "$(echo "86400 * $bytes_a_record / 1048576" | bc -l)") MB a day at a record a second.

windlog's CPU over ${seconds} s, a record a second to the record file and the
archive, with the database output and without, both at once:

| | share of a core |
|---|---|
| with --database | $(printf '%.2f' "$on_cpu") % |
| without | $(printf '%.2f' "$off_cpu") % |
| ratio | $(printf '%.3f' "$(echo "$on_cpu / $off_cpu" | bc -l)") |
EOT
