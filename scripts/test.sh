#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/test and runs every test there; meanwhile builds the authorization
# library and its tests with ThreadSanitizer in build/tsan, then runs the
# tests of the refreshing worker there. Installs missing packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLQ_SANITIZE=ON >/dev/null
cmake --build build/test
# The refreshing worker's tests run once more under ThreadSanitizer, which
# cannot share a tree with the sanitizers here: only their test program is
# built there, while the tests below run.
tsan_log=build/tsan-build.log
( cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLQ_TSAN=ON >/dev/null &&
  cmake --build build/tsan --target authorization_tests ) >"$tsan_log" 2>&1 &
tsan_build=$!

# A sanitizer report ends the process with a failure, so it fails its test.
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
ctest --test-dir build/test --output-on-failure -j "$(nproc)" "$@" || status=$?

tsan_status=0
wait "$tsan_build" || tsan_status=$?
cat "$tsan_log"
if [ "$status" -ne 0 ] || [ "$tsan_status" -ne 0 ]; then
  exit 1
fi
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure -j "$(nproc)" -R '^BackgroundRefresh\.'
