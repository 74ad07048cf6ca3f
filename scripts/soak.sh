#!/usr/bin/env bash
# The soak test for longer than CI gives it: the window measuring a gusty day
# on the simulated anemometer.   scripts/soak.sh [SECONDS]   (600 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
seconds=${1:-600}
# Qt Test stops a test function after 5 minutes unless told otherwise.
SOAK_SECONDS=$seconds QTEST_FUNCTION_TIMEOUT=$(((seconds + 120) * 1000)) ctest --test-dir "${WINDMETER_BUILD_DIR:-build}" -R '^tst_soak$' --verbose \
    --timeout $((seconds + 120)) | grep -E 'QINFO|PASS|FAIL|Loc|tests passed'
