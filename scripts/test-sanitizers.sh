#!/usr/bin/env bash
# Builds the program, both Port libraries and the tests with AddressSanitizer
# and UndefinedBehaviorSanitizer into build-sanitize/, and runs every test
# there. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINDMETER_BUILD_DIR=${WINDMETER_SANITIZE_BUILD_DIR:-build-sanitize}
./scripts/build.sh -DWINDMETER_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$WINDMETER_BUILD_DIR" --output-on-failure --timeout 600
