#!/usr/bin/env bash
# windlog's instructions a second of recording, counted by valgrind's
# callgrind (repeatable, where a CPU's time under emulation says little):
# two runs on the simulated anemometer, a record a minute to the record file
# and the archive, one 60 s longer than the other; their difference over
# those 60 s leaves the start-up out. The counting thread samples on a grid
# of 600 µs whatever the machine, so the figure is what a small machine's
# core must do a second. Prints a Markdown section.
#   bench/instructions.sh
# Needs valgrind and the simulated Port library.
set -euo pipefail
source "$(dirname "$0")/windlog-bench.sh"
longer=60

# Instructions of a run of SECONDS, and the windows it counted.
instructions() {
    local name=$1 seconds=$2
    PORTSIM_WIND=3.5 PORTSIM_TRACE="$work/$name.trace" timeout -s INT "$seconds" \
        valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" \
        "$windlog" --every 60 --output "$work/$name.csv" --archive "$work/$name.db" >/dev/null 2>&1 || true
    echo "$(awk '/^totals:/ { print $2 }' "$work/$name.out") $(grep -c '^WINDOW ' "$work/$name.trace")"
}
instructions short 25 >"$work/short.count" &
instructions long $((25 + longer)) >"$work/long.count" &
wait
read -r short short_windows <"$work/short.count"
read -r long long_windows <"$work/long.count"
per_second=$(echo "($long - $short) / $longer" | bc -l)
per_window=$(echo "($long - $short) / ($long_windows - $short_windows)" | bc -l)

cat <<EOT
## windlog's instructions a second

Counted by callgrind on this machine (x86-64), in this one run: windlog
recording on the simulated anemometer, a record a minute to the record file
and the archive, a run of 25 s against one of $((25 + longer)) s.

| | |
|---|---|
| instructions a second of recording | $(printf '%.2f' "$(echo "$per_second / 1000000" | bc -l)") million |
| a counting window | $(printf '%.0f' "$per_window") instructions ($((long_windows - short_windows)) windows) |

These are the program's own instructions, in user space; the kernel's work
for the counter's wake-ups (one each 600 µs) comes on top, and an ARM core
runs somewhat more instructions than x86-64 for the same code. Against the
cores' published Dhrystone figures, the usual stand-in for a core's millions
of instructions a second (Cortex-A53 about 2.3 DMIPS/MHz, Cortex-A72 about
4.7, the first Pi's ARM11 875 DMIPS at 700 MHz):

| Raspberry Pi | core | DMIPS, one core | windlog's share of it |
|---|---|---:|---:|
EOT
share() { printf '%.3f %%' "$(echo "$per_second / 1000000 / $1 * 100" | bc -l)"; }
echo "| 1, Zero (armhf packages don't run on its ARMv6) | ARM11, 700 MHz | 875 | $(share 875) |"
echo "| Zero 2 W | Cortex-A53, 1 GHz | 2300 | $(share 2300) |"
echo "| 3 B | Cortex-A53, 1.2 GHz | 2760 | $(share 2760) |"
echo "| 4 B | Cortex-A72, 1.5 GHz | 7080 | $(share 7080) |"
