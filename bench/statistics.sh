#!/usr/bin/env bash
# The wind engineers' statistics, measured: windlog, whose records carry their
# spread and quality flags and whose archive keeps ten-minute blocks, against
# an earlier windlog built beside it (by default the last commit before them),
# the two recording the same wind side by side, a record a second, to the
# record file and the archive: CPU per record. Then windlog report over ten
# years of one-minute records, with and without a turbine. Prints a Markdown
# section.
#   bench/statistics.sh [BEFORE]   (a commit; default b01299e)
# Needs git and the simulated Port library; builds BEFORE's windlog into the
# work folder (a few minutes).
set -euo pipefail
source "$(dirname "$0")/windlog-bench.sh"
before=${1:-b01299e}
seconds=${STATISTICS_BENCH_SECONDS:-120}

build_earlier_windlog "$before"

# Both at once on the same gusty wind, the driver counting (so that what a
# record costs isn't lost in the sampling of the line).
record() { PORTSIM_SEED=7 PORTSIM_DRIVER_COUNTER=1 "$1" --every 1 --output "$work/$2.csv" --archive "$work/$2.db" \
    2>/dev/null & }
record "$windlog" new; new_pid=$!
record "$old_windlog" old; old_pid=$!
pids+=($new_pid $old_pid)
sleep 5
n0=$(cpu_seconds $new_pid); o0=$(cpu_seconds $old_pid); r0=$(($(wc -l <"$work/new.csv"))); q0=$(($(wc -l <"$work/old.csv")))
sleep "$seconds"
n1=$(cpu_seconds $new_pid); o1=$(cpu_seconds $old_pid); r1=$(($(wc -l <"$work/new.csv"))); q1=$(($(wc -l <"$work/old.csv")))
kill -TERM $new_pid $old_pid; wait $new_pid $old_pid || true
new_per=$(echo "($n1 - $n0) / ($r1 - $r0) * 1000000" | bc -l)
old_per=$(echo "($o1 - $o0) / ($q1 - $q0) * 1000000" | bc -l)

# Ten years of one-minute records with their spread, imported into one archive.
generate="$PWD/$build_dir/bench/windlog_synthetic_records"
files=()
for year in $(seq 2016 2025); do
    days=$(( $(date -d "$((year + 1))-01-01" +%s) / 86400 - $(date -d "$year-01-01" +%s) / 86400 ))
    "$generate" "$days" "$year-01-01" "$year" >"$work/wind-$year.csv"
    files+=("$work/wind-$year.csv")
done
"$windlog" import --archive "$work/ten.db" "${files[@]}" >/dev/null 2>&1
blocks=$(sqlite3 "$work/ten.db" 'SELECT count(*) FROM blocks')
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
report_seconds() {
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f '%e' "$windlog" report --archive "$work/ten.db" "$@" 2>&1 >/dev/null | tail -n 1
    done | median
}
plain=$(report_seconds)
turbine=$(report_seconds --turbine data/turbines/bergey-excel-10.csv --height 10 --hub-height 24)
json=$(report_seconds --format json)

ratio() { printf '%.3f' "$(echo "$1 / $2" | bc -l)"; }
cat <<EOT
## windlog's statistics, against $before

Each windlog with the record file and the archive, a record a second, on the
simulated gusty wind with the driver counting, side by side for $seconds s, built and
measured in this one run: this one writes each record's σ, turbulence intensity,
gust factor, lowest and highest second, availability and quality flags, and keeps
the ten-minute blocks and the hours' exact moments.

| | this windlog | $before | ratio |
|---|---:|---:|---:|
| records | $((r1 - r0)) | $((q1 - q0)) | |
| CPU per record | $(printf '%.1f' "$new_per") µs | $(printf '%.1f' "$old_per") µs | **$(ratio "$new_per" "$old_per")** |

\`windlog report\` over ten years of one-minute records (\`bench/SyntheticRecords.cpp\`,
with their spread): $blocks ten-minute blocks, the whole process, median of 5:

| report | seconds |
|---|---:|
| the site, as text | **$plain** |
| with a turbine's yearly energy, at a hub above the anemometer | **$turbine** |
| as JSON | **$json** |
EOT
