#!/usr/bin/env bash
# Tries the Debian package's windlog service under a real systemd: a Debian 12
# without X made with debootstrap in a folder, the windlog package alone
# installed there with apt (which must pull in no desktop library), booted
# with systemd-nspawn. The service runs on the simulated anemometer with its web
# page on loopback; a check inside reports how its threads are scheduled, what
# it recorded and said; that a run of MINUTES is never restarted; that the
# watchdog restarts a process that stops (SIGSTOP) and leaves one without a
# sensor alone; and that two instances of windlog@.service on the two ports
# record exactly, each in its own files; then it powers the container off.
# Needs root and Debian's mirror; takes a few minutes the first time.
#   scripts/service-under-systemd.sh [--arch ARCH] [ROOT]   (default: a new temporary folder)
#   WINDLOG_SYSTEMD_MINUTES=60 for the long run (default 1)
# The package comes from build-deb/ (scripts/package.sh makes it), or for
# another architecture (arm64, armhf) from build-deb-ARCH/ (package.sh
# --arch ARCH): that Debian is made and booted under qemu-user-static, which
# the kernel must run that architecture's programs through (binfmt_misc, as
# Debian's qemu-user-static package registers it).
set -euo pipefail
cd "$(dirname "$0")/.."
arch=$(dpkg --print-architecture)
packages=build-deb
if [ "${1:-}" = --arch ]; then
    [ "${2:?--arch takes arm64 or armhf}" != "$arch" ] && packages=build-deb-$2
    arch=$2
    shift 2
fi
multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
package=$(ls -t "$packages"/windlog_*_"$arch".deb 2>/dev/null | head -n 1)
[ -n "$package" ] || { echo "no $arch package in $packages/: run scripts/package.sh${packages#build-deb} first" >&2; exit 1; }
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    cpu=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
    if [ "$(cat "/proc/sys/fs/binfmt_misc/qemu-$cpu" 2>/dev/null | head -n 1)" != enabled ]; then
        echo "this kernel can't run $arch programs: install qemu-user-static, which registers qemu-$cpu" \
             "with binfmt_misc (systemd-binfmt), and try again" >&2
        exit 1
    fi
fi
missing=()
for tool in debootstrap systemd-nspawn; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap systemd-container
fi

root=${1:-}
if [ -z "$root" ]; then
    work=$(mktemp -d /var/tmp/windlog-systemd.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    root=$work/root
fi
in_container() { systemd-nspawn -q -D "$root" --register=no --keep-unit "$@"; }
if [ ! -x "$root/lib/systemd/systemd" ]; then
    debootstrap --arch="$arch" --variant=minbase --include=systemd,systemd-sysv,dbus,procps,curl bookworm "$root" \
        http://deb.debian.org/debian >/dev/null
    cp /etc/resolv.conf "$root/etc/resolv.conf"
fi
cp "$package" "$root/root/windlog.deb"
# apt brings what it needs; dpkg then installs this very file, where apt
# would reinstall a version it has cached under the same number.
# The package's own /etc files each time, without a question: a root used
# before holds the settings this check wrote, and the check writes them again.
in_container sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall \
    -o Dpkg::Options::=--force-confnew /root/windlog.deb && dpkg --force-confnew -i /root/windlog.deb' </dev/null >/dev/null
desktop=$(in_container dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' |
    grep -E '^(libqt6gui6|libqt6widgets6|libqt6svg6|libx11-6|libgl1|libxcb1)$' || true)
if [ -n "$desktop" ]; then
    echo "installing windlog brought desktop libraries:" $desktop >&2
    exit 1
fi
echo "apt installed windlog without a desktop library"

cat >"$root/etc/default/windlog" <<SETTINGS
LD_LIBRARY_PATH=/usr/lib/$multiarch/windmeter/simulated
PORTSIM_WIND=3.5
WINDLOG_OPTIONS=""
SETTINGS
# The service's options from its settings file, as the package ships it with
# two of its examples taken up.
sed -e 's/^#every = 600$/every = 1/' -e 's/^#http = 8080$/http = 127.0.0.1:8080/' \
    "$root/etc/windlog/windlog.conf" >"$root/etc/windlog/windlog.conf.new"
mv "$root/etc/windlog/windlog.conf.new" "$root/etc/windlog/windlog.conf"
# A machine whose systemd can't raise a hard resource limit (a container
# without CAP_SYS_RESOURCE, as on the machines this project is built on)
# leaves LimitRTPRIO= without effect; the right is then given as a capability,
# for this check alone, and the report says so.
mkdir -p "$root/etc/systemd/system/windlog.service.d"
if prlimit --rtprio=10:10 true 2>/dev/null; then
    rm -f "$root/etc/systemd/system/windlog.service.d/check.conf"
else
    printf '[Service]\nAmbientCapabilities=CAP_SYS_NICE\nCapabilityBoundingSet=CAP_SYS_NICE\n' \
        >"$root/etc/systemd/system/windlog.service.d/check.conf"
fi
# Under qemu-user, systemd can't set up a unit's credentials (its mount of
# their folder fails with EINVAL): for a foreign architecture's check alone
# the unit goes without them (it needs none on the simulated anemometer),
# and the report says so.
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    printf '[Service]\nLoadCredential=\nSetCredential=\n' >"$root/etc/systemd/system/windlog.service.d/emulated.conf"
else
    rm -f "$root/etc/systemd/system/windlog.service.d/emulated.conf"
fi
minutes=${WINDLOG_SYSTEMD_MINUTES:-1}
# Two more sensors, for the template's instances, and one without a sensor.
# One instance set by its settings file, the other by /etc/default alone.
printf 'LD_LIBRARY_PATH=/usr/lib/%s/windmeter/simulated\nPORTSIM_WIND=3.5\n' "$multiarch" >"$root/etc/default/windlog-mast"
printf 'every = 1\nport = COM1\nstation = mast\n[web]\nhttp = 127.0.0.1:8081\n' >"$root/etc/windlog/mast.conf"
printf 'LD_LIBRARY_PATH=/usr/lib/%s/windmeter/simulated\nPORTSIM_WIND=6\nWINDLOG_OPTIONS="--every 1 --port COM2 --http 127.0.0.1:8082 --station pier"\n' "$multiarch" \
    >"$root/etc/default/windlog-pier"
printf 'LD_LIBRARY_PATH=/usr/lib/%s/windmeter/simulated\nPORTSIM_COM1=missing\nPORTSIM_COM2=missing\nWINDLOG_OPTIONS="--every 1"\n' "$multiarch" \
    >"$root/etc/default/windlog-nosensor"
for instance in mast pier nosensor; do
    mkdir -p "$root/etc/systemd/system/windlog@$instance.service.d"
    cp "$root/etc/systemd/system/windlog.service.d/"*.conf "$root/etc/systemd/system/windlog@$instance.service.d/" 2>/dev/null || true
done
cat >"$root/usr/local/bin/windlog-check" <<CHECK
#!/bin/sh
minutes=$minutes
CHECK
cat >>"$root/usr/local/bin/windlog-check" <<'CHECK'
sleep 6
pid=$(systemctl show -p MainPID --value windlog.service)
{
    echo "service: $(systemctl is-active windlog.service), user $(ps -o user= -p "$pid")"
    [ -f /etc/systemd/system/windlog.service.d/check.conf ] &&
        echo "(LimitRTPRIO= can't take effect here: the right given as CAP_SYS_NICE for this check)"
    [ -f /etc/systemd/system/windlog.service.d/emulated.conf ] &&
        echo "(under qemu-user, without the unit's credentials, which systemd can't set up there)"
    for task in /proc/"$pid"/task/*; do
        set -- $(cut -d')' -f2 "$task/stat")
        echo "thread $(cat "$task/comm"): policy $(eval echo \${39}), real-time priority $(eval echo \${38})"
    done
    grep 'Max realtime priority' /proc/"$pid"/limits
    curl -s http://127.0.0.1:8080/metrics | grep -E '^windlog_(sensor_up|counted_by_driver)'
    journalctl -b -u windlog.service --no-pager -o cat | grep 'windlog:'
    tail -n 3 /var/lib/windlog/wind.csv
    windlog summary --archive /var/lib/windlog/wind.db | head -n 3
    curl -s http://127.0.0.1:8080/api/peaks | grep -o '"firstDay": *"[0-9-]*"'
    echo "status: $(systemctl show -p StatusText --value windlog.service)"
    # A normal run: never restarted.
    sleep $((minutes * 60))
    echo "after $minutes min: restarts $(systemctl show -p NRestarts --value windlog.service)"
    # A process that stops: the watchdog's time, and systemd restarts it.
    kill -STOP "$pid"
    waited=0
    while [ "$(systemctl show -p MainPID --value windlog.service)" = "$pid" ] && [ $waited -lt 90 ]; do
        sleep 1; waited=$((waited + 1))
    done
    # Restarted after RestartSec=.
    back=0
    while [ "$(systemctl is-active windlog.service)" != active ] && [ $back -lt 30 ]; do
        sleep 1; back=$((back + 1))
    done
    echo "stopped: restarted after $waited s, restarts $(systemctl show -p NRestarts --value windlog.service), $(systemctl is-active windlog.service)"
    journalctl -b -u windlog.service --no-pager -o cat | grep -m1 -o 'Watchdog timeout[^!]*' || echo "no watchdog timeout in the journal"
    systemctl stop windlog.service
    # No sensor is no hang.
    systemctl start windlog@nosensor.service
    sleep 70
    echo "no sensor: restarts $(systemctl show -p NRestarts --value windlog@nosensor.service), $(systemctl is-active windlog@nosensor.service)"
    echo "no sensor status: $(systemctl show -p StatusText --value windlog@nosensor.service)"
    systemctl stop windlog@nosensor.service
    # Two sensors at once, each in its own files.
    systemctl start windlog@mast.service windlog@pier.service
    sleep 10
    for instance in mast pier; do
        echo "instance $instance: $(systemctl is-active windlog@$instance.service), page $(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:808$([ $instance = mast ] && echo 1 || echo 2)/)"
        awk -F, -v instance=$instance 'NR > 1 { n++; if ($2 == "ok" && $3 == 1) { ok++; p[$4]++ } }
            END { line = ""; for (k in p) line = line " " k "x" p[k]; print "records " instance ": " n ", pulses" line }' \
            /var/lib/windlog-$instance/wind.csv
        ls /var/lib/windlog-$instance/
    done
} >/root/windlog-check.txt 2>&1
systemctl poweroff
CHECK
chmod +x "$root/usr/local/bin/windlog-check"
printf '[Unit]\nAfter=windlog.service\n[Service]\nType=oneshot\nExecStart=/usr/local/bin/windlog-check\n[Install]\nWantedBy=multi-user.target\n' \
    >"$root/etc/systemd/system/windlog-check.service"
in_container systemctl enable windlog.service windlog-check.service >/dev/null 2>&1
rm -f "$root/root/windlog-check.txt"
timeout $((minutes * 60 + 360)) systemd-nspawn -q -D "$root" --boot --register=no --keep-unit >/dev/null 2>&1 || true
cat "$root/root/windlog-check.txt"
grep -q '^thread counting: policy 1, real-time priority 10$' "$root/root/windlog-check.txt"
! grep '^thread ' "$root/root/windlog-check.txt" | grep -v '^thread counting' | grep -qv 'policy 0,'
echo "the service's counting thread runs at SCHED_FIFO 10, its other threads at the normal policy"
grep -q '^"firstDay": *"' "$root/root/windlog-check.txt"
echo "the service keeps its archive, and its page answers from it"
grep -q "^windlog: settings from /etc/windlog/windlog.conf$" "$root/root/windlog-check.txt"
grep -q "^status: COM2 (sampled) 3.5 m/s" "$root/root/windlog-check.txt"
grep -q "^after $minutes min: restarts 0$" "$root/root/windlog-check.txt"
echo "systemctl status shows its status line, and a run of $minutes min was never restarted"
grep -qE '^stopped: restarted after ([0-9]|[1-3][0-9]|4[0-5]) s, restarts 1, active$' "$root/root/windlog-check.txt"
echo "a stopped process was restarted by the watchdog within its time"
grep -q '^no sensor: restarts 0, active$' "$root/root/windlog-check.txt"
echo "a service without a sensor was left alone"
grep -qE '^records mast: [0-9]+, pulses 7x[0-9]+$' "$root/root/windlog-check.txt"
grep -qE '^records pier: [0-9]+, pulses 12x[0-9]+$' "$root/root/windlog-check.txt"
echo "two instances recorded exactly, each in its own files"
