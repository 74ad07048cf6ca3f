#!/usr/bin/env bash
# Makes docs/wind-day.png: windlog plot of a simulated day of one-minute
# records (bench/SimulatedDay.cpp: a gusty day with an afternoon wind, an
# evening squall and the adapter pulled from 10:00 to 10:40), in UTC.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
build_dir=${WINDMETER_BUILD_DIR:-build}
day=$(mktemp --suffix=.csv)
trap 'rm -f "$day"' EXIT
"$build_dir/bench/windlog_simulated_day" 60 >"$day"
mkdir -p docs
TZ=UTC "$build_dir/bin/windlog" plot "$day" -o docs/wind-day.png --title "A simulated day of wind, UTC"
echo "docs/wind-day.png"
