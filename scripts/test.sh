#!/bin/sh
# Installs what is needed, then builds and runs every test twice: once with
# warnings as errors, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
./scripts/check-format.sh

./scripts/build.sh build-test -DYOXA_WERROR=ON
ctest --test-dir build-test --output-on-failure --parallel "$(nproc)"

./scripts/build.sh build-sanitize -DYOXA_WERROR=ON -DYOXA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1" \
LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)"
