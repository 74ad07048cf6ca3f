#!/usr/bin/env bash
# Installs what is missing and builds windmeter and both Port libraries into
# build/ (or $WINDMETER_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-debian.sh
build_dir=${WINDMETER_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
