#!/usr/bin/env bash
# Runs windmeter under valgrind's memcheck in a real X window (Xvfb) on the
# simulated anemometer for a few measurement cycles, closes it as a window
# manager would, and fails on any leak or memory error that involves the
# project's own code. The libraries' own reports are left to their authors.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WINDMETER_BUILD_DIR:-build}

if [ "${1:-}" = "--in-xvfb" ]; then
    LD_LIBRARY_PATH="$build_dir/lib/windmeter/simulated" PORTSIM_WIND=3.5 \
        valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
        --num-callers=40 --log-file="$2" "$build_dir/bin/windmeter" &
    pid=$!
    window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Dravmo PALVINOR$' | head -n 1)
    sleep 8 # a few cycles, slowed down by valgrind
    "$build_dir/tests/x11_close_window" "$window"
    wait "$pid"
    exit
fi

./scripts/build.sh >/dev/null
command -v valgrind >/dev/null || {
    if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends valgrind
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
xvfb-run -a -s "-screen 0 640x480x24" "$0" --in-xvfb "$log"

# A report (leak or error) is ours when its innermost caller, the first frame
# past the allocator or the C library, is in one of the project's files.
# Every stack ends in main(), so a frame further out says nothing.
sources=$(git ls-files '*.cpp' '*.h' | xargs -n1 basename | sort -u | paste -sd'|')
ours=$(sed 's/^==[0-9]*== \{0,1\}//' "$log" | awk -v sources="\\(($sources):[0-9]+\\)" '
    function decide() { if (wanted && innermost ~ sources) print record; record = ""; wanted = 0; innermost = "" }
    /^$/ { decide(); next }
    { record = record $0 "\n" }
    /(definitely|indirectly) lost in|Invalid (read|write|free)|uninitialised|Mismatched/ { wanted = 1 }
    /^ *(at|by) 0x/ && innermost == "" && !/vgpreload|libc\.so|\(in \/usr\/lib\/x86_64-linux-gnu\/libc|writev\.c/ { innermost = $0 }
    END { decide() }')
grep -E 'definitely lost:|indirectly lost:|ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== */valgrind: /'
if [ -n "$ours" ]; then
    echo "$ours"
    echo "0 passed, 1 failed"
    exit 1
fi
echo "1 passed, 0 failed"
