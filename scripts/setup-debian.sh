#!/usr/bin/env bash
# Installs what building, running and testing windmeter need on Debian 12,
# through sudo when not root. Only what is missing is installed.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-serialport-dev qt6-svg-dev
    libmosquitto-dev   # windlog's MQTT client
    libmicrohttpd-dev  # windlog's web server
    esbuild            # minifies the web page's scripts and style
    libcurl4-openssl-dev # windlog's uploads to the wind networks
    libsqlite3-dev zlib1g-dev tzdata # windlog's archive, the rotated record files it imports, local days
    libsystemd-dev     # sd_notify: windlog as a systemd service, with its watchdog
    libfaketime        # a wall clock that steps, for the tests of windlog's records across clock steps
    mosquitto mosquitto-clients openssl # a broker, its clients and certificates for the MQTT tests
    direwolf           # decode_aprs, a second reader of the CWOP reports in the upload tests
    fonts-liberation   # metric-compatible stand-in for Arial
    libqt6svg6         # the SVG icon
    xvfb xauth xdotool # a virtual display for the window tests, and clicks on it
    systemd strace     # systemd-analyze, to check the windlog unit, and the calls windlog makes against its filter
    python3 chromium   # windlog's web page in a real browser, driven over the DevTools protocol
    scdoc groff-base   # the manual pages
    dpkg-dev file lintian # the Debian package and its check
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Servers the tests start on loopback, each in a folder of its own, and stop:
# from Debian's packages, unpacked into .tools/ rather than installed, which
# would start them as services on the machine. promtool checks windlog's
# metrics; Prometheus, VictoriaMetrics and InfluxDB take what windlog sends.
tools=$(cd "$(dirname "$0")/.." && pwd)/.tools
unpack() { # PACKAGE PROGRAM
    if [ -x "$tools/usr/bin/$2" ]; then return; fi
    echo "Unpacking $1 into $tools"
    mkdir -p "$tools"
    (cd "$tools" && { apt-get download "$1" 2>/dev/null ||
        { "${as_root[@]}" apt-get update -qq && apt-get download "$1"; }; })
    dpkg-deb -x "$tools/$1"_*.deb "$tools"
    rm -f "$tools/$1"_*.deb
}
unpack prometheus promtool
unpack victoria-metrics victoria-metrics
unpack influxdb influxd
