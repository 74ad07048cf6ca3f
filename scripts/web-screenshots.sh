#!/usr/bin/env bash
# Makes docs/web-desktop.png and docs/web-phone.png: windlog's page in
# headless Chromium, on the simulated gusty wind, with today's records so far
# from a simulated day (bench/SimulatedDay.cpp); and docs/web-history-*.png,
# its History view of an archive of 400 days of synthetic one-minute records
# up to today (bench/SyntheticRecords.cpp). Takes about four minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
build_dir=${WINDMETER_BUILD_DIR:-build}
records=$(mktemp --suffix=.csv)
year=$(mktemp --suffix=.csv)
trap 'rm -f "$records" "$year"' EXIT
"$build_dir/bench/windlog_synthetic_records" 400 "$(date -d '400 days ago' +%Y-%m-%d)" >"$year"
now=$(date -u +%Y-%m-%dT%H:%M:%SZ)
"$build_dir/bench/windlog_simulated_day" 60 11 "$(date +%Y-%m-%d)" | awk -F, -v now="$now" 'NR == 1 || $1 < now' >"$records"
mkdir -p docs
python3 tests/web_browser.py "$build_dir/bin/windlog" "$build_dir/lib/windmeter/simulated" \
    --screenshots docs --records "$records" --history "$year"
echo "docs/web-desktop.png docs/web-phone.png docs/web-history-desktop.png docs/web-history-phone.png"
