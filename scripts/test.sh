#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. No test opens a real
# serial device: they use the simulated Port library and pseudo-terminals.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/build.sh
build_dir=${WINDMETER_BUILD_DIR:-build}
ctest --test-dir "$build_dir" --output-on-failure --timeout 300
