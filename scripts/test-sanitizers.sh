#!/usr/bin/env bash
# Builds the program, both Port libraries and the tests with AddressSanitizer
# and UndefinedBehaviorSanitizer into build-sanitize/, and runs every test
# there. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINDMETER_BUILD_DIR=${WINDMETER_SANITIZE_BUILD_DIR:-build-sanitize}
./scripts/build.sh -DWINDMETER_SANITIZE=ON
source scripts/sanitizer-env.sh
ctest --test-dir "$WINDMETER_BUILD_DIR" --output-on-failure --timeout 600
