#!/usr/bin/env bash
# The wind engineers' statistics, measured: the recorder, whose records carry
# their spread and quality flags and whose archive keeps ten-minute blocks,
# against an earlier one built beside it (by default the last commit before
# them): CPU a record, and windlog's CPU side by side. Then windlog report
# over ten years of one-minute records, with and without a turbine. Prints a
# Markdown section.
#   bench/statistics.sh [BEFORE]   (a commit; default b01299e)
# Needs git, sqlite3 and the simulated Port library; builds BEFORE's windlog
# into the work folder (a few minutes).
set -euo pipefail
source "$(dirname "$0")/windlog-bench.sh"
before=${1:-b01299e}
seconds=${STATISTICS_BENCH_SECONDS:-120}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { printf '%.3f' "$(echo "$1 / $2" | bc -l)"; }

# The recorder's cost a record, its windows in one process
# (bench/RecorderCost.cpp, built against both trees): a process's CPU is too
# little a second for its clock ticks to tell the two apart.
earlier_worktree "$before"
cp bench/RecorderCost.cpp "$work/before/bench/"
cat >>"$work/before/bench/CMakeLists.txt" <<'EOT'
qt_add_executable(windlog_recorder_cost RecorderCost.cpp)
target_link_libraries(windlog_recorder_cost PRIVATE Archive Recording Outputs)
set_target_properties(windlog_recorder_cost PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
EOT
build_earlier_windlog windlog_recorder_cost
# In turns, five times each, so that both see the same machine.
for _ in 1 2 3 4 5; do
    "$build_dir/bench/windlog_recorder_cost" >>"$work/new.cost"
    "$work/before-build/bench/windlog_recorder_cost" >>"$work/old.cost"
done
cost() { awk -v every="$2" '$2 == every { print $3 }' "$1" | median; }
new_second=$(cost "$work/new.cost" 1); old_second=$(cost "$work/old.cost" 1)
new_minute=$(cost "$work/new.cost" 60); old_minute=$(cost "$work/old.cost" 60)

# And windlog itself, both at once on the same gusty wind, a record a second
# to the record file and the archive: the share of a core.
record() { PORTSIM_SEED=7 "$1" --every 1 --output "$work/$2.csv" --archive "$work/$2.db" 2>/dev/null & }
record "$windlog" new; new_pid=$!
record "$old_windlog" old; old_pid=$!
pids+=($new_pid $old_pid)
sleep 5
n0=$(cpu_seconds $new_pid); o0=$(cpu_seconds $old_pid); t0=$(date +%s.%N)
sleep "$seconds"
n1=$(cpu_seconds $new_pid); o1=$(cpu_seconds $old_pid); t1=$(date +%s.%N)
kill -TERM $new_pid $old_pid; wait $new_pid $old_pid || true
new_cpu=$(echo "($n1 - $n0) / ($t1 - $t0) * 100" | bc -l)
old_cpu=$(echo "($o1 - $o0) / ($t1 - $t0) * 100" | bc -l)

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
# Wall seconds and the largest resident memory (kB), median of 5.
report_runs() {
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f '%e %M' "$windlog" report --archive "$work/ten.db" "$@" 2>&1 >/dev/null | tail -n 1
    done >"$work/report.runs"
    echo "$(cut -d' ' -f1 "$work/report.runs" | median) $(cut -d' ' -f2 "$work/report.runs" | median)"
}
read -r plain plain_kb < <(report_runs)
read -r turbine turbine_kb < <(report_runs --turbine data/turbines/bergey-excel-10.csv --height 10 --hub-height 24)
read -r json json_kb < <(report_runs --format json)

cat <<EOT
## windlog's statistics, against $before

The recorder's CPU a record, with each record's line of the record file and
the archive, built against both trees in this one run (\`bench/RecorderCost.cpp\`,
the median of 5 runs of 7 each, taken in turns): this windlog writes each
record's σ, turbulence intensity, gust factor, lowest and highest second,
availability and quality flags, and keeps the ten-minute blocks and the hours'
exact moments; it also prepares the archive's statements once, where $before
prepared them for each write.

| | this windlog | $before | ratio |
|---|---:|---:|---:|
| CPU a record, a record a second | $new_second µs | $old_second µs | **$(ratio "$new_second" "$old_second")** |
| CPU a record, a record a minute | $new_minute µs | $old_minute µs | **$(ratio "$new_minute" "$old_minute")** |
| windlog sampling the line, a record a second to the file and the archive, side by side for $seconds s | $(printf '%.2f' "$new_cpu") % of a core | $(printf '%.2f' "$old_cpu") % of a core | $(ratio "$new_cpu" "$old_cpu") |

\`windlog report\` over ten years of one-minute records (\`bench/SyntheticRecords.cpp\`,
with their spread): $blocks ten-minute blocks, the whole process, median of 5:

| report | seconds | memory |
|---|---:|---:|
| the site, as text | **$plain** | $((plain_kb / 1024)) MB |
| with a turbine's yearly energy, at a hub above the anemometer | **$turbine** | $((turbine_kb / 1024)) MB |
| as JSON | **$json** | $((json_kb / 1024)) MB |
EOT
