# What the windlog benchmarks share, sourced by them: the build's windlog on
# the simulated Port library, a work folder, and the processes they start,
# all removed or ended when the script ends.
cd "$(dirname "$0")/.."
build_dir=${WINDMETER_BUILD_DIR:-build}
windlog="$PWD/$build_dir/bin/windlog"
export LD_LIBRARY_PATH="$PWD/$build_dir/lib/windmeter/simulated"
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# An earlier windlog's tree, of commit $1, in the work folder ($work/before),
# removed with it at the end.
earlier_worktree() {
    git worktree add -q --detach "$work/before" "$1"
    trap 'kill "${pids[@]}" 2>/dev/null || true; git worktree remove --force "$work/before" 2>/dev/null; rm -rf "$work"' EXIT
}

# Builds the earlier tree's windlog and the other targets named (a few
# minutes): sets old_windlog to its program.
build_earlier_windlog() {
    cmake -S "$work/before" -B "$work/before-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$work/before-build" --parallel "$(nproc)" --target windlog SimulatedPort "$@" >/dev/null
    old_windlog="$work/before-build/bin/windlog"
}

# A process's CPU time so far, user and system, in seconds.
cpu_seconds() { awk '{ print ($14 + $15) / '"$(getconf CLK_TCK)"' }' "/proc/$1/stat"; }

# The wind networks played by the tests' local servers (tests/upload_server.py)
# with a CA and a certificate for localhost of their own, and windlog's
# environment pointed at them: each network's URL (CWOP's server), the CA and
# the secrets. PLAN is the servers' JSON plan, its stations those of
# `four_network_options` ($four_networks) and maybe CWOP's.
start_network_servers() {
    local plan=$1 network port
    (cd "$work"
     openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=bench CA' -keyout ca.key -out ca.pem
     printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
     openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr
     openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.pem
    ) >/dev/null 2>&1
    python3 tests/upload_server.py "$work/server.pem" "$work/server.key" "$work/ports.json" "$work/requests.jsonl" "$plan" &
    pids+=($!)
    for _ in $(seq 50); do [ -f "$work/ports.json" ] && break; sleep 0.1; done
    export WINDLOG_UPLOAD_CAFILE="$work/ca.pem" WINDLOG_WINDGURU_PASSWORD=p1 WINDLOG_WINDY_PASSWORD=p2 \
        WINDLOG_WOW_KEY=p3 WINDLOG_WUNDERGROUND_KEY=p4
    for network in $(python3 -c "import json; print(' '.join(json.load(open('$work/ports.json'))))"); do
        port=$(python3 -c "import json; print(json.load(open('$work/ports.json'))['$network'])")
        if [ "$network" = cwop ]; then
            export WINDLOG_CWOP_SERVER="127.0.0.1:$port"
        else
            export "WINDLOG_${network^^}_URL=https://localhost:$port/$network"
        fi
    done
}
four_networks='"windguru": ["bench", "p1"], "windy": ["bench", "p2"], "wow": ["1", "p3"], "wunderground": ["bench", "p4"]'
four_network_options=(--windguru bench --windy bench --wow 1 --wunderground bench)
