# What the windlog benchmarks share, sourced by them: the build's windlog on
# the simulated Port library, a work folder, and the processes they start,
# all removed or ended when the script ends.
cd "$(dirname "$0")/.."
build_dir=${WINDMETER_BUILD_DIR:-build}
windlog="$PWD/$build_dir/bin/windlog"
export LD_LIBRARY_PATH="$PWD/$build_dir/lib/windmeter/simulated"
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

# A process's CPU time so far, user and system, in seconds.
cpu_seconds() { awk '{ print ($14 + $15) / '"$(getconf CLK_TCK)"' }' "/proc/$1/stat"; }
