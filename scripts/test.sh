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
main_log=build/ctest-main.log
ctest --test-dir build/test --output-on-failure -j "$(nproc)" "$@" 2>&1 | tee "$main_log" || status=$?

tsan_status=0
wait "$tsan_build" || tsan_status=$?
cat "$tsan_log"
if [ "$status" -ne 0 ] || [ "$tsan_status" -ne 0 ]; then
  exit 1
fi
tsan_test_log=build/ctest-tsan.log
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure -j "$(nproc)" -R '^BackgroundRefresh\.' 2>&1 | tee "$tsan_test_log" ||
  status=$?

# One closing line for both runs: ctest's "N% tests passed, F tests failed out of T".
counts() { sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1 \2/p' "$1" | tail -1; }
read -r main_failed main_total <<<"$(counts "$main_log")"
read -r tsan_failed tsan_total <<<"$(counts "$tsan_test_log")"
failed=$(( ${main_failed:-0} + ${tsan_failed:-0} ))
total=$(( ${main_total:-0} + ${tsan_total:-0} ))
echo "Summary: $(( total - failed )) passed, $failed failed"
exit "$status"
