#!/usr/bin/env bash
# The manual pages as groff reads them, with every warning on, and windlog's
# options as its --help gives them, each in its manual.
#   check_manuals.sh MAN-BUILD-DIR WINDLOG
set -euo pipefail
man_dir=$1
windlog=$2
failed=0
for page in "$man_dir"/windlog.1 "$man_dir"/windmeter.1; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page: $warnings"
        failed=1
    fi
done
for help in "$("$windlog" --help)" "$("$windlog" plot --help)" "$("$windlog" import --help)" "$("$windlog" summary --help)" \
            "$("$windlog" calibrate --help)" "$("$windlog" ports --help)" "$("$windlog" check-port --help)" \
            "$("$windlog" report --help)"; do
    for option in $(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
        if ! grep -qF -- "\\fB$option\\fR" "$man_dir/windlog.1"; then
            echo "windlog.1 doesn't describe $option"
            failed=1
        fi
    done
done
[ "$failed" -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
