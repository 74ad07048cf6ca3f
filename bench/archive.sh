#!/usr/bin/env bash
# windlog's archive, measured: ten years of one-minute records (5.3 million)
# with their daily summaries; the History view's answers from it against the
# same from the CSV files; importing a year; the archive's size per year; its
# cost to the recorder per record, and windlog's CPU with --archive --every 1
# against windlog alone and windmeter. Prints a Markdown section; bench/run.sh
# puts it into RESULTS.md, with windmeter's CPU share of the same run as its
# argument.
#   bench/archive.sh [WINDMETER-CPU-SHARE]   (a share of one core)
set -euo pipefail
source "$(dirname "$0")/windlog-bench.sh"
meter_share=${1:-}
seconds=${ARCHIVE_BENCH_SECONDS:-120}
generate="$PWD/$build_dir/bench/windlog_synthetic_records"

# Ten years of one-minute records, a CSV file a year as logrotate would keep
# them (uncompressed), then the last whole year imported alone and all ten
# together.
first_year=2016
files=()
for year in $(seq $first_year $((first_year + 9))); do
    days=$(( $(date -d "$((year + 1))-01-01" +%s) / 86400 - $(date -d "$year-01-01" +%s) / 86400 ))
    "$generate" "$days" "$year-01-01" "$year" >"$work/wind-$year.csv"
    files+=("$work/wind-$year.csv")
done
last_year=$((first_year + 9))
records_in_year=$(( $(wc -l <"$work/wind-$last_year.csv") - 1 ))

timed() { /usr/bin/time -f '%e %U %S' "$@" 2>&1 >/dev/null | tail -n 1; }
read -r year_wall year_user year_system < <(timed "$windlog" import --archive "$work/year.db" "$work/wind-$last_year.csv")
year_bytes=$(stat -c %s "$work/year.db")
read -r all_wall _ _ < <(timed "$windlog" import --archive "$work/ten.db" "${files[@]}")
all_bytes=$(stat -c %s "$work/ten.db")
all_records=$(( $(cat "${files[@]}" | wc -l) - ${#files[@]} ))
csv_bytes=$(stat -c %s "$work/wind-$last_year.csv")

answers=$("$build_dir/bench/windlog_archive_bench" "$work/ten.db" "$last_year" "$work/wind-$last_year.csv" "${files[@]}" 2>"$work/bench.err")
read -r _ per_record_minute per_record_second < <(echo "$answers" | grep '^cpu-per-record')

# windlog alone and windlog with the archive, both with --every 1, at once on
# the same gusty wind, so that both see the same machine.
PORTSIM_SEED=7 "$windlog" --every 1 --output "$work/alone.csv" 2>/dev/null &
alone=$!
PORTSIM_SEED=7 "$windlog" --every 1 --output "$work/archived.csv" --archive "$work/live.db" 2>/dev/null &
archived=$!
pids+=($alone $archived)
sleep 5
a0=$(cpu_seconds $alone); w0=$(cpu_seconds $archived); t0=$(date +%s.%N)
sleep "$seconds"
a1=$(cpu_seconds $alone); w1=$(cpu_seconds $archived); t1=$(date +%s.%N)
kill -TERM $alone $archived; wait $alone $archived || true
alone_share=$(echo "($a1 - $a0) / ($t1 - $t0)" | bc -l)
archived_share=$(echo "($w1 - $w0) / ($t1 - $t0)" | bc -l)

mb() { printf "%.1f MB" "$(echo "$1 / 1000000" | bc -l)"; }
echo "## windlog's archive"
echo
echo "Ten years of one-minute records ($all_records, \`bench/SyntheticRecords.cpp\`: a weather-like"
echo "wind with spells, an afternoon maximum, gusts and lulls) imported into one archive with"
echo "their daily summaries, and $last_year's records as the CSV file windlog writes. weewx's"
echo "figures are the ones measured on this machine with weewx 5.4 and one year of one-minute"
echo "wind (speed and gust only) in its SQLite archive."
echo
echo "Each answer at the server, the history API's own function with its JSON (the median of"
echo "15, the page cache warm), against the same answer read from the CSV files as windlog"
echo "without an archive reads a day's picture: every line of the year's file (of all ten for"
echo "the records of all time):"
echo
echo "| answer | from the archive | from the CSV files | ratio |"
echo "|---|---:|---:|---:|"
echo "$answers" | grep '^|'
echo
echo "weewx read the year's 365 daily highest gusts with their times in 24.7 ms, and drew a"
echo "year chart in 0.21 s as a whole process (0.03 s of it drawing)."
echo
echo "| | windlog | weewx 5.4 | windlog against weewx |"
echo "|---|---:|---:|---:|"
printf "| importing a year of one-minute records with the daily summaries | **%.2f s** (%.2f s CPU) | 9.0 s (4.4 s + 4.6 s for the summaries) | %.2f |\n" \
    "$year_wall" "$(echo "$year_user + $year_system" | bc -l)" "$(echo "$year_wall / 9.0" | bc -l)"
printf "| the archive of that year, all fields and the daily summaries | **%s** | 15.8 MB (speed and gust only) | %.2f |\n" \
    "$(mb "$year_bytes")" "$(echo "$year_bytes / 15800000" | bc -l)"
printf "| ten years in one archive | %s (%s a year), imported in %.1f s | – | – |\n" "$(mb "$all_bytes")" \
    "$(mb "$(echo "$all_bytes / 10" | bc -l)")" "$all_wall"
echo
echo "The year's CSV file is $(mb "$csv_bytes") for its $records_in_year records; the archive keeps"
printf "them in %.2f of that, with their daily summaries.\n" "$(echo "$year_bytes / $csv_bytes" | bc -l)"
echo
echo "The archive's cost to the recorder, in CPU per record written (the record, its gust's"
echo "time and its days' summaries in one transaction), against the recorder without it:"
printf "%.0f µs a record at one record a minute, %.0f µs at one a second.\n" "$per_record_minute" "$per_record_second"
echo
echo "Two windlogs at once for $seconds s with \`--every 1\` on the same gusty wind, one with"
echo "\`--archive\`:"
echo
echo "| | CPU, share of a core | against windlog alone | against windmeter |"
echo "|---|---:|---:|---:|"
against_meter() { [ -n "$meter_share" ] && printf "%.3f" "$(echo "$1 / $meter_share" | bc -l)" || echo "–"; }
printf "| windlog alone | %.4f | 1 | %s |\n" "$alone_share" "$(against_meter "$alone_share")"
printf "| windlog with the archive | %.4f | **%.2f** | %s |\n" "$archived_share" "$(echo "$archived_share / $alone_share" | bc -l)" \
    "$(against_meter "$archived_share")"
echo
