#!/usr/bin/env bash
# systemd's own check of the windlog unit, with the program where the build
# put it (the check wants the command to exist). The manual page is looked
# for once it is installed, not here.
#   verify_windlog_unit.sh UNIT PROGRAM
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=[^ ]*|ExecStart=$2|" "$1" >"$work/windlog.service"
grep -q "^ExecStart=$2 " "$work/windlog.service"
# Unknown settings are only warned about: any word from the check fails it.
report=$(systemd-analyze verify --man=no "$work/windlog.service" 2>&1) || { echo "$report"; exit 1; }
[ -z "$report" ] || { echo "$report"; exit 1; }
echo "1 passed, 0 failed"
