#!/usr/bin/env bash
# Installs what cross-building windmeter and windlog for ARCH (arm64 or armhf)
# needs on Debian 12, beside what scripts/setup-debian.sh installs, through
# sudo when not root: the architecture added to dpkg, the cross compiler,
# ARCH's development libraries (multiarch, beside the machine's own) and
# qemu-user-static to run what is built. Only what is missing is installed.
#   setup-cross.sh ARCH
set -euo pipefail
arch=${1:?usage: setup-cross.sh arm64|armhf}
case $arch in
    arm64|armhf) ;;
    *) echo "setup-cross.sh: no cross build for '$arch': arm64 or armhf" >&2; exit 2 ;;
esac
if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
libraries=(qt6-base-dev qt6-serialport-dev qt6-svg-dev libmosquitto-dev libmicrohttpd-dev libcurl4-openssl-dev
           libsqlite3-dev zlib1g-dev libsystemd-dev)
packages=("crossbuild-essential-$arch" qemu-user-static)
for library in "${libraries[@]}"; do
    packages+=("$library:$arch")
done
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "Adding the architecture $arch to dpkg"
    "${as_root[@]}" dpkg --add-architecture "$arch"
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
