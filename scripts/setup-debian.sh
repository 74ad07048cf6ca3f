#!/usr/bin/env bash
# Installs what building, running and testing windmeter need on Debian 12,
# through sudo when not root. Only what is missing is installed.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-serialport-dev qt6-svg-dev
    libmosquitto-dev   # windlog's MQTT client
    mosquitto mosquitto-clients openssl # a broker, its clients and certificates for the MQTT tests
    fonts-liberation   # metric-compatible stand-in for Arial
    libqt6svg6         # the SVG icon
    xvfb xauth xdotool # a virtual display for the window tests, and clicks on it
    systemd            # systemd-analyze, to check the windlog unit
    scdoc groff-base   # the manual pages
    dpkg-dev file lintian # the Debian package and its check
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
