#!/usr/bin/env bash
# Measures the meter and the recorder, and writes bench/RESULTS.md and
# bench/pulse-width.png.
# Every figure is taken beside its reference in this one run and given as a
# ratio too, since these machines are noisy. Takes about 70 minutes, most
# of it counting pulse trains seven ways, idle and with both cores busy.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WINDMETER_BUILD_DIR:-build}
bench="$build_dir/bench/windmeter_bench"
program="$build_dir/bin/windmeter"
export LD_LIBRARY_PATH="$PWD/$build_dir/lib/windmeter/simulated"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { awk -F'|' -v n="$1" '{ gsub(/[ *]/, "", $n); print $n }'; }

# Runs a program until its window shows; prints the seconds that took.
seconds_to_window() {
    local title=$1 log=$2; shift 2
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>>"$log" &
    local pid=$!
    until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "$* ended before its window showed" >&2; exit 1; }
        sleep 0.005
    done
    end=$(date +%s.%N)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$end - $start" | bc -l
}

# The parts that run in a process of their own (most inside xvfb-run).
if [ "${1:-}" = "--part" ]; then
    case "$2" in
    sampling)
        "$bench" sampling "$3" 2>/dev/null
        QT_NO_GLIB=1 "$bench" sampling "$3" 2>/dev/null ;;
    choice)
        # Qt's default dispatcher against the plain Unix one, process by process.
        for _ in 1 2 3 4 5; do
            "$bench" sampling 2 2>/dev/null | column 5 >>"$3.glib"
            QT_NO_GLIB=1 "$bench" sampling 2 2>/dev/null | column 4 >>"$3.unix"
        done ;;
    startup)
        for _ in 1 2 3 4 5; do
            seconds_to_window "Dravmo PALVINOR" "$3.log" "$program" >>"$3.program"
            seconds_to_window "windmeter bench" "$3.log" "$bench" window 60000 >>"$3.plain"
        done ;;
    cost)
        /usr/bin/time -v -o "$3.plain" "$bench" window 2000 >/dev/null 2>&1
        /usr/bin/time -v -o "$3.program" "$program" >/dev/null 2>&1 &
        window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Dravmo PALVINOR$' | head -n 1)
        sleep "$4"
        # "Konec měření" at 128,176, 121 x 33 pixels.
        xdotool mousemove --window "$window" 188 192 click 1
        wait ;;
    esac
    exit 0
fi

./scripts/build.sh >/dev/null
command -v bc >/dev/null && [ -x /usr/bin/time ] || {
    if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends time bc
}
in_xvfb() { xvfb-run -a -s "-screen 0 1024x768x24" "$0" --part "$@"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # the runs without privileges write their traces here too
results=bench/RESULTS.md

echo "sampling rate..." >&2
sampling_rows=$( { QT_QPA_PLATFORM=offscreen "$bench" sampling 6 2>/dev/null
                   QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 "$bench" sampling 6 2>/dev/null
                   in_xvfb sampling 6; } )
for platform in offscreen xcb; do
    if [ "$platform" = offscreen ]; then
        QT_QPA_PLATFORM=offscreen "$0" --part choice "$work/$platform"
    else
        in_xvfb choice "$work/$platform"
    fi
done
choice_rows=$(for platform in offscreen xcb; do
    paste "$work/$platform.unix" "$work/$platform.glib" | awk '{ print $1 / $2 }' | median |
        xargs printf "| %s | %.0f | %.0f | **%.3f** |\n" "$platform" \
            "$(median <"$work/$platform.unix")" "$(median <"$work/$platform.glib")"
done)

echo "pulse widths and rates..." >&2
pulses=$(QT_QPA_PLATFORM=offscreen "$bench" pulses bench/pulse-width.png 5 2>/dev/null)

echo "responsiveness..." >&2
clicks=$(QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 "$bench" clicks 5 2>/dev/null)

echo "start-up, memory, CPU..." >&2
in_xvfb startup "$work/startup"
measuring=60
in_xvfb cost "$work/cost" "$measuring"
startup_program=$(median <"$work/startup.program")
startup_plain=$(median <"$work/startup.plain")
rss() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
cpu() { awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$1"; }
wall() { awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$1"; }
cpu_share=$(echo "$(cpu "$work/cost.program") / $(wall "$work/cost.program")" | bc -l)

echo "windlog..." >&2
windlog="$build_dir/bin/windlog"
# A minute of recording the gusty wind, against the window's minute above.
/usr/bin/time -v -o "$work/windlog.cost" timeout -s TERM "$measuring" "$windlog" >/dev/null 2>&1 || true
windlog_share=$(echo "$(cpu "$work/windlog.cost") / $(wall "$work/windlog.cost")" | bc -l)
# What converting by a calibration table costs: windlog with a table of 40
# points against the plain factor, 20 s each by turns, three pairs; the ratio
# of their CPU shares, the median of the pairs.
awk 'BEGIN { for (i = 1; i <= 40; i++) printf "%d %.4f\n", i, 0.765 * i + 0.35 + 0.01 * sin(i) }' >"$work/table.txt"
for _ in 1 2 3; do
    /usr/bin/time -v -o "$work/plain.cost" timeout -s TERM 20 "$windlog" --every 1 >/dev/null 2>&1 || true
    /usr/bin/time -v -o "$work/table.cost" timeout -s TERM 20 "$windlog" --every 1 \
        --calibration-table "$work/table.txt" >/dev/null 2>&1 || true
    plain_share=$(echo "$(cpu "$work/plain.cost") / $(wall "$work/plain.cost")" | bc -l)
    table_share=$(echo "$(cpu "$work/table.cost") / $(wall "$work/table.cost")" | bc -l)
    echo "$plain_share $table_share" >>"$work/calibration.shares"
done
table_ratio=$(awk '{ print $2 / $1 }' "$work/calibration.shares" | median)
table_range=$(awk '{ print $2 / $1 }' "$work/calibration.shares" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f–%.3f", lo, hi }')
plain_cpu=$(awk '{ print $1 }' "$work/calibration.shares" | median)
table_cpu=$(awk '{ print $2 }' "$work/calibration.shares" | median)
# Pulse trains of a few rates and widths, counted three ways: windlog with its
# counting thread at real-time priority (as root, or with the right), windlog
# at normal priority (a user without the right: no capabilities, no real-time
# limit), and the window's own cycle (`windmeter_bench train`). windlog's
# windows are checked against the rises the simulator made since the window
# before (it carries its reading on); the cycle's against the rises in its
# window. Once on an idle machine, once with both cores kept busy.
windows_per_train=10
without_realtime=(prlimit --rtprio=0 -- setpriv --inh-caps=-all --bounding-set=-all --)
[ "$(id -u)" -eq 0 ] || echo "not root: windlog's real-time column may be at normal priority" >&2
windlog_train() { # RATE WIDTH-US [COMMAND PREFIX...]: "exact windows pulses-counted pulses-made"
    local rate=$1 width=$2; shift 2
    rm -f "$work/train.trace"
    PORTSIM_PULSE_RATE_HZ=$rate PORTSIM_PULSE_WIDTH_US=$width PORTSIM_TRACE="$work/train.trace" \
        timeout -s TERM "$((windows_per_train + 1)).5" "$@" "$windlog" --every 1 >"$work/train.csv" 2>/dev/null || true
    paste -d' ' <(tail -n +2 "$work/train.csv" | cut -d, -f4) <(awk '/^WINDOW / { print $4 }' "$work/train.trace") |
        awk 'NF == 2 { n++; counted += $1; made += $2; if ($1 == $2) exact++ }
             END { printf "%d %d %d %d", exact, n, counted, made }'
}
# The same trains on the real library over a pseudo-terminal, its modem
# lines answered as each serial driver answers them (the tests' stand-in,
# tests/fake_serial_driver.cpp), windlog at real-time priority: the windows
# after the three in which the driver's count is checked against sampling,
# each against the train's rate (a window of a steady train holds it, give
# or take the pulse on its edge), and the pulses counted against rate ×
# windows.
driver_models=(16550 ftdi cp210x pl2303)
in_pseudo_terminal() { # COMMAND...: with PORT_COM1 a pseudo-terminal of its own
    python3 -c 'import os, pty, subprocess, sys
master, slave = pty.openpty()
os.environ["PORT_COM1"] = os.ttyname(slave)
os.close(slave)
sys.exit(subprocess.call(sys.argv[1:]))' "$@"
}
driver_train() { # MODEL RATE WIDTH-US: "within windows pulses-counted pulses-made"
    local model=$1 rate=$2 width=$3
    LD_LIBRARY_PATH="$PWD/$build_dir/lib/windmeter" LD_PRELOAD="$PWD/$build_dir/tests/libFakeSerialDriver.so" \
        FAKE_DRIVER=$model FAKE_PULSE_RATE_HZ=$rate FAKE_PULSE_WIDTH_US=$width \
        in_pseudo_terminal timeout -s TERM "$((windows_per_train + 4)).5" "$windlog" --port COM1 --every 1 \
        >"$work/driver.csv" 2>/dev/null || true
    tail -n +5 "$work/driver.csv" | head -n "$windows_per_train" | cut -d, -f4 |
        awk -v rate="$rate" '{ n++; counted += $1; if ($1 >= rate - 1 && $1 <= rate + 1) within++ }
             END { printf "%d %d %d %d", within, n, counted, n * rate }'
}
train_rows() {
    for rate in 10 60 120; do
        for width in 500 1000 2000 4000; do
            set -- $(windlog_train "$rate" "$width") $(windlog_train "$rate" "$width" "${without_realtime[@]}") \
                $(QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 "$bench" train "$rate" "$width" "$windows_per_train" 2>/dev/null)
            printf "| %s | %s | %s of %s (%s of %s) | %s of %s (%s of %s) | %s of %s (%s of %s) |" "$rate" "$width" \
                "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$8" "$9" "${10}" "${11}" "${12}"
            for model in "${driver_models[@]}"; do
                set -- $(driver_train "$model" "$rate" "$width")
                printf " %s of %s (%s of %s) |" "$1" "$2" "$3" "$4"
            done
            printf "\n"
        done
    done
}
# Two processes that spin, one a core, for as long as the busy part runs.
spinners=()
start_spinning() { for _ in 1 2; do sh -c 'while :; do :; done' & spinners+=($!); done; }
stop_spinning() {
    [ ${#spinners[@]} -gt 0 ] || return 0
    kill "${spinners[@]}"; wait "${spinners[@]}" 2>/dev/null || true; spinners=()
}
trap '{ stop_spinning || true; } 2>/dev/null; rm -rf "$work"' EXIT
echo "  pulse trains, idle..." >&2
idle_train_rows=$(train_rows)
idle_gap_rows=$(QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 "$bench" gaps 10 2>/dev/null)
echo "  pulse trains, both cores busy..." >&2
start_spinning
busy_train_rows=$(train_rows)
busy_gap_rows=$(QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 "$bench" gaps 10 2>/dev/null)
# What windlog's counting thread costs while the cores are busy, against the
# window's cycle in the same minute (as a share of a core each).
/usr/bin/time -v -o "$work/windlog-busy.cost" timeout -s TERM 30 "$windlog" >/dev/null 2>&1 || true
/usr/bin/time -v -o "$work/meter-busy.cost" env QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 \
    "$bench" train 60 1000 20 >/dev/null 2>&1
stop_spinning
busy_share_ratio=$(echo "($(cpu "$work/windlog-busy.cost") / $(wall "$work/windlog-busy.cost")) / \
    (($(cpu "$work/meter-busy.cost") / $(wall "$work/meter-busy.cost")) * 1000 / 1500)" | bc -l)
# An output held up for 10 s, in a steady wind of 3.5 m/s (every window 7
# pulses): the record file a FIFO whose reader is stopped with the pipe full,
# or a broker whose name takes 10 s to look up. The windows counted (the
# simulator's trace) against the windows in the records, and the pulses that
# differ from 7 a window.
blocked_output() {
    local kind=$1 trace="$work/blocked.trace" records="$work/blocked.csv"
    rm -f "$trace" "$records" "$work/blocked.fifo"
    if [ "$kind" = fifo ]; then
        mkfifo "$work/blocked.fifo"
        cat "$work/blocked.fifo" >"$records" &
        local reader=$!
        exec {filler}>"$work/blocked.fifo"
        kill -STOP "$reader"
        timeout 1 yes '################################################################' >&"$filler" || true
        PORTSIM_WIND=3.5 PORTSIM_TRACE="$trace" "$windlog" --every 1 --output "$work/blocked.fifo" 2>/dev/null &
        local recorder=$!
        sleep 10
        kill -CONT "$reader"
        sleep 3
        kill -TERM "$recorder"; wait "$recorder" || true
        exec {filler}>&-
        wait "$reader" || true
    else
        LD_PRELOAD="$PWD/$build_dir/tests/libFakeResolver.so" FAKE_RESOLVER_DELAY_MS=10000 \
            PORTSIM_WIND=3.5 PORTSIM_TRACE="$trace" timeout -s TERM 13 \
            "$windlog" --every 1 --mqtt mqtt://localhost:1 >"$records" 2>/dev/null || true
    fi
    local counted recorded miscounted
    counted=$(grep -c '^WINDOW ' "$trace")
    recorded=$(grep -v '^#' "$records" | tail -n +2 | awk -F, '{ s += $3 } END { print s + 0 }')
    miscounted=$(grep -v '^#' "$records" | tail -n +2 | awk -F, '{ d = $4 - 7 * $3; m += d < 0 ? -d : d } END { print m + 0 }')
    printf "| %s | %s | %s | **%s** | **%s** |\n" "$2" "$counted" "$recorded" "$((counted - recorded))" "$miscounted"
}
blocked_rows=$(blocked_output fifo "the record file: a FIFO whose reader is stopped for 10 s"
               blocked_output look-up "MQTT: a broker's name that takes 10 s to look up")

echo "windlog plot..." >&2
"$build_dir/bench/windlog_simulated_day" 1 >"$work/day1.csv"
"$build_dir/bench/windlog_simulated_day" 60 >"$work/day60.csv"
for _ in 1 2 3 4 5; do
    /usr/bin/time -f '%e %M' -o "$work/plot.time" "$windlog" plot "$work/day1.csv" -o "$work/day1.png" 2>/dev/null
    cut -d' ' -f1 "$work/plot.time" >>"$work/plot1.seconds"
    cut -d' ' -f2 "$work/plot.time" >"$work/plot1.rss"
    /usr/bin/time -f '%e %M' -o "$work/plot.time" "$windlog" plot "$work/day60.csv" -o "$work/day60.png" 2>/dev/null
    cut -d' ' -f2 "$work/plot.time" >"$work/plot60.rss"
done
plot_seconds=$(median <"$work/plot1.seconds")

echo "windlog on a web page..." >&2
# A steady 3.5 m/s (7 pulses a window) served on a free port: one page open,
# then 200 at once; windlog's CPU while the 200 are open, from /proc.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
web_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
PORTSIM_WIND=3.5 PORTSIM_TRACE="$work/web.trace" \
    "$windlog" --every 1 --output "$work/web.csv" --http "127.0.0.1:$web_port" 2>/dev/null &
web_recorder=$!
sleep 3
one_page=$(python3 bench/web_clients.py "$web_port" 1 20)
ticks_before=$(cpu_ticks "$web_recorder"); wall_before=$(date +%s.%N)
many_pages=$(python3 bench/web_clients.py "$web_port" 200 60)
ticks_after=$(cpu_ticks "$web_recorder"); wall_after=$(date +%s.%N)
kill -TERM "$web_recorder"; wait "$web_recorder" || true
web_share=$(echo "($ticks_after - $ticks_before) / $(getconf CLK_TCK) / ($wall_after - $wall_before)" | bc -l)
web_counted=$(grep -c '^WINDOW ' "$work/web.trace")
web_recorded=$(tail -n +2 "$work/web.csv" | awk -F, '{ s += $3 } END { print s + 0 }')
web_miscounted=$(tail -n +2 "$work/web.csv" | awk -F, '{ d = $4 - 7 * $3; m += d < 0 ? -d : d } END { print m + 0 }')
field() { echo "$1" | awk -v key="$2" '$1 == key { print $2 }'; }

echo "windlog's alarms..." >&2
alarm_section=$(bench/alarms.sh "$cpu_share")

echo "windlog's uploads..." >&2
upload_section=$(bench/uploads.sh "$cpu_share")

echo "windlog catching up a day..." >&2
catchup_section=$(bench/catchup.sh)

echo "windlog's archive..." >&2
archive_section=$(bench/archive.sh "$cpu_share")

echo "windlog's outputs against an earlier windlog..." >&2
outputs_section=$(bench/outputs.sh)

echo "windlog's records to a time-series database..." >&2
database_section=$(bench/database.sh)

echo "windlog's instructions a second..." >&2
instructions_section=$(bench/instructions.sh)

{
    echo "# windmeter: measured figures"
    echo
    echo "Made by \`bench/run.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores,"
    echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr),"
    echo "Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null), the simulated Port library."
    echo "Absolute rates vary from run to run on a shared machine; the ratios, each taken"
    echo "beside its reference in the same run, are the figures to compare."
    echo
    echo "## Sampling rate"
    echo
    echo "Samples a second of one measurement cycle (\`MeasureOnce\` through the program's"
    echo "binding), against the same loop through plain function pointers with"
    echo "\`QCoreApplication::processEvents()\` (the reference) and without event processing"
    echo "(the ceiling). Cycle and reference by turns; the ratio is the median of the pairs."
    echo
    echo "| platform | event dispatcher | ours (/s) | reference (/s) | ceiling (/s) | ours / reference (range) | ours / ceiling |"
    echo "|---|---|---:|---:|---:|---:|---:|"
    echo "$sampling_rows"
    echo
    echo "The program runs on Qt's plain Unix event dispatcher rather than its default"
    echo "GLib one. The same, process by process: our cycle on the Unix dispatcher against the"
    echo "reference loop on Qt's default (median of five alternating pairs of processes):"
    echo
    echo "| platform | ours, Unix dispatcher (/s) | reference, default dispatcher (/s) | ratio |"
    echo "|---|---:|---:|---:|"
    echo "$choice_rows"
    echo
    echo "## Shortest pulse"
    echo
    echo "A simulated line with pulses of one width, not locked to the counting window,"
    echo "counted by \`MeasureOnce\` over 5 windows a step against the pulses that rose."
    echo "A pulse is lost when it begins and ends between two samples; the last table"
    echo "shows how long those gaps are. The long ones are the machine's, not the loop's:"
    echo "a loop with no event processing at all sees them too."
    echo
    echo "![Pulses counted against pulse width](pulse-width.png)"
    echo
    echo "$pulses" | grep -v -E '^(shortest-pulse|highest-rate) '
    echo
    echo "- Shortest width counted at least 99.9 % of the time (and every wider one): **$(echo "$pulses" | awk '/^shortest-pulse/ { print $2 }') µs**"
    echo "- Highest square-wave rate whose counts stay within ±1 (and every lower one): **$(echo "$pulses" | awk '/^highest-rate/ { print $2 }') pulses/s** (a wind of 30 m/s gives 60)"
    echo
    echo "## Responsiveness"
    echo
    echo "Delay from a click, posted from another thread at random moments, to its handler:"
    echo "during measurement cycles, and with the event loop idle as the reference."
    echo
    echo "$clicks" | grep '^|'
    echo
    echo "- p99 while measuring: **$(echo "$clicks" | awk '/^click-p99 / { print $2 }') ms**; p99 ratio to idle: **$(echo "$clicks" | awk '/^click-p99-ratio/ { print $2 }')**"
    echo
    echo "## Cost"
    echo
    echo "The real program under Xvfb, on the simulated gusty wind; the reference is a plain"
    echo "Qt window (\`windmeter_bench window\`)."
    echo
    echo "| figure | windmeter | plain Qt window | ratio |"
    echo "|---|---:|---:|---:|"
    printf "| start-up to window shown (median of 5) | %.3f s | %.3f s | %.2f |\n" \
        "$startup_program" "$startup_plain" "$(echo "$startup_program / $startup_plain" | bc -l)"
    printf "| peak memory (max RSS) | %.1f MiB | %.1f MiB | %.2f |\n" \
        "$(echo "$(rss "$work/cost.program") / 1024" | bc -l)" "$(echo "$(rss "$work/cost.plain") / 1024" | bc -l)" \
        "$(echo "$(rss "$work/cost.program") / $(rss "$work/cost.plain")" | bc -l)"
    printf "| CPU seconds per minute of measuring (%s s run) | %.1f s | | %.2f of the counting windows' share (1000 of every 1500 ms) |\n" \
        "$measuring" "$(echo "$cpu_share * 60" | bc -l)" "$(echo "$cpu_share / (1000 / 1500)" | bc -l)"
    echo
    echo "## windlog"
    echo
    echo "The recorder counts windows back to back on a thread at real-time priority"
    echo "that sleeps between samples (samples on a 600 µs grid) where the window's"
    echo "cycle spins. Same simulated gusty wind, same minute as above:"
    echo
    echo "| figure | windlog | windmeter | ratio |"
    echo "|---|---:|---:|---:|"
    printf "| CPU seconds per minute of measuring | %.2f s | %.1f s | **%.3f** |\n" \
        "$(echo "$windlog_share * 60" | bc -l)" "$(echo "$cpu_share * 60" | bc -l)" \
        "$(echo "$windlog_share / $cpu_share" | bc -l)"
    echo
    echo "Converting by a calibration table of 40 points against the plain factor, 20 s of"
    echo "\`--every 1\` each by turns, three pairs (CPU seconds per minute, medians):"
    echo
    echo "| figure | with the table | plain factor | ratio (range) |"
    echo "|---|---:|---:|---:|"
    printf "| CPU seconds per minute of recording | %.2f s | %.2f s | **%.3f** (%s) |\n" \
        "$(echo "$table_cpu * 60" | bc -l)" "$(echo "$plain_cpu * 60" | bc -l)" "$table_ratio" "$table_range"
    echo
    echo "### Counting exactly on a busy machine"
    echo
    echo "Pulse trains on the simulated line, $windows_per_train windows a step, counted three"
    echo "ways: windlog with its counting thread at real-time priority (SCHED_FIFO 10, as"
    echo "the service and root run it), windlog at normal priority (a user without the"
    echo 'right), and the window'"'"'s own cycle (`windmeter_bench train`): the windows counted'
    echo "exactly, and in brackets the pulses counted against the pulses that rose. windlog"
    echo "is checked against the rises since the window before, as it carries its reading on."
    echo "A wind of 30 m/s gives 60 pulses/s, 60 m/s 120."
    echo
    echo "The last four columns: the same trains on the real library over a pseudo-terminal,"
    echo "its modem lines answered as each serial driver answers them (the tests' stand-in,"
    echo 'tests/fake_serial_driver.cpp): a 16550 and FTDI counted by the driver'"'"'s count, CP210x'
    echo "sampled, PL2303 (and CH341) by the driver's wake-ups; windlog at real-time priority."
    echo "The windows after the three in which the driver's count is checked against sampling,"
    echo "within one pulse of the train's rate, and in brackets the pulses counted against"
    echo "rate × windows. CDC-ACM has no column: windlog refuses it."
    echo
    for load in idle busy; do
        if [ "$load" = idle ]; then
            echo "On an idle machine:"; rows=$idle_train_rows
        else
            echo "With both cores kept busy by two processes that spin:"; rows=$busy_train_rows
        fi
        echo
        echo "| pulses/s | width (µs) | windlog, real-time | windlog, normal priority | windmeter | 16550 | FTDI | CP210x | PL2303 |"
        echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
        echo "$rows"
        echo
    done
    echo "Goal, both cores busy: every window exact at 60 pulses/s for 1 ms and wider, and"
    echo "at 120 pulses/s for 2 ms and wider: windlog at real-time priority met it in"
    echo "$(echo "$busy_train_rows" | awk -F'|' '($2 + 0 == 60 && $3 + 0 >= 1000) || ($2 + 0 == 120 && $3 + 0 >= 2000) {
        split($4, a, " "); n++; if (a[1] == a[3]) met++ } END { printf "**%d of %d** steps", met, n }')."
    echo
    echo "Where the windows are lost: a thread that sleeps between samples is woken late"
    echo "now and then on this machine (a virtual one). The gaps between samples over 10 s,"
    echo "sleeping on the 600 µs grid at real-time and at normal priority, against spinning"
    echo "as the window's cycle does:"
    echo
    echo "On an idle machine:"
    echo
    echo "$idle_gap_rows"
    echo
    echo "With both cores busy:"
    echo
    echo "$busy_gap_rows"
    echo
    printf "windlog's CPU with both cores busy, as a share of a core, against the window's\n"
    printf "cycle in its 1000 of every 1500 ms: **%.3f** (goal 0.05).\n" "$busy_share_ratio"
    echo
    echo "An output held up for 10 s while windlog records a steady wind of 3.5 m/s"
    echo "(7 pulses a window): the windows counted against the windows in the records,"
    echo "and the pulses that differ from 7 a window. Counting runs on a thread of its"
    echo "own, and the windows wait for the outputs in a queue."
    echo
    echo "| output held up | windows counted | windows recorded | windows lost | pulses miscounted |"
    echo "|---|---:|---:|---:|---:|"
    echo "$blocked_rows"
    echo
    echo "## windlog plot"
    echo
    echo "A simulated day of one-second records ($(($(wc -l <"$work/day1.csv") - 1)) lines,"
    echo "\`bench/SimulatedDay.cpp\`) drawn at 1200 x 500, median of 5 runs; memory against the same day"
    echo "in one-minute records (60 times fewer lines):"
    echo
    echo "| figure | value | ratio |"
    echo "|---|---:|---:|"
    printf "| time to draw the day, against a budget of 1 s | %.2f s | **%.2f** |\n" "$plot_seconds" "$plot_seconds"
    printf "| peak memory, one-second against one-minute records | %.1f MiB | **%.2f** |\n" \
        "$(echo "$(cat "$work/plot1.rss") / 1024" | bc -l)" "$(echo "$(cat "$work/plot1.rss") / $(cat "$work/plot60.rss")" | bc -l)"
    echo
    echo "## windlog on a web page"
    echo
    echo "windlog serving its page on loopback in a steady wind of 3.5 m/s (7 pulses a window),"
    echo "\`bench/web_clients.py\` as the pages: the page's weight on first load, the delay from a"
    echo "window's end (as the counter stamps it) to its event at a page, with one page open and"
    echo "with 200, and what 200 open pages cost."
    echo
    echo "| figure | value | goal | ratio |"
    echo "|---|---:|---:|---:|"
    printf "| the page, its script, style and icon | %s bytes | 25 kB | **%.2f** |\n" \
        "$(field "$one_page" weight)" "$(echo "$(field "$one_page" weight) / 25000" | bc -l)"
    for run in one many; do
        if [ "$run" = one ]; then figures=$one_page; pages=1; else figures=$many_pages; pages=200; fi
        printf "| push delay with %s page(s) open, median / p99 / longest (%s events) | %s / %s / %s ms | p99 50 ms | **%.2f** |\n" \
            "$pages" "$(field "$figures" events)" "$(field "$figures" latency-p50)" "$(field "$figures" latency-p99)" \
            "$(field "$figures" latency-max)" "$(echo "$(field "$figures" latency-p99) / 50" | bc -l)"
    done
    printf "| windows counted / recorded / lost, pulses miscounted | %s / %s / **%s**, **%s** | 0, 0 | |\n" \
        "$web_counted" "$web_recorded" "$((web_counted - web_recorded))" "$web_miscounted"
    printf "| CPU with 200 pages open, against windmeter's | %.2f s a minute | | **%.3f** |\n" \
        "$(echo "$web_share * 60" | bc -l)" "$(echo "$web_share / $cpu_share" | bc -l)"
    echo
    echo "$alarm_section"
    echo
    echo "$upload_section"
    echo
    echo "$archive_section"
    echo
    echo "$outputs_section"
    echo
    echo "$catchup_section"
    echo
    echo "$database_section"
    echo
    echo "$instructions_section"
} >"$results"
echo "$results"
