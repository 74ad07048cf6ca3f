#!/usr/bin/env bash
# Fuzzes the Port library's settings-text parser with libFuzzer for a while:
#   scripts/fuzz.sh [SECONDS]   (60 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./scripts/setup-debian.sh
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q installed; then
    if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi
CXX=clang++ cmake -S . -B build-fuzz -DWINDMETER_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz_port_settings --parallel "$(nproc)"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
printf 'COM1,9600,N,8,1' >"$corpus/com1"
printf 'COM12,115200,E,7,2' >"$corpus/other"
printf 'COM256,50,O,5,1.5' >"$corpus/limits"
build-fuzz/bin/fuzz_port_settings -max_total_time="$seconds" -max_len=64 "$corpus" 2>&1 | tail -n 3
