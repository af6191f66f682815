#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/test and runs every test there; meanwhile builds the authorization
# library and its tests with ThreadSanitizer in build/tsan, then runs the
# tests of the refreshing worker there. Ends with one line counting both
# runs, "Summary: N passed, M failed", and fails when M is not 0. Installs
# missing packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLQ_SANITIZE=ON >/dev/null
# A tree that does not build has no test to count: one failure.
cmake --build build/test || { echo "Summary: 0 passed, 1 failed"; exit 1; }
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

# The ThreadSanitizer tests run whatever the first run gave, so that the
# closing line counts both. A run that matches no test fails: the refresh
# tests would otherwise vanish from it unseen.
tsan_test_log=build/ctest-tsan.log
tsan_status=0
wait "$tsan_build" || tsan_status=$?
cat "$tsan_log"
if [ "$tsan_status" -eq 0 ]; then
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$(nproc)" -R '^BackgroundRefresh\.' 2>&1 |
    tee "$tsan_test_log" || tsan_status=$?
else
  echo "Error: the ThreadSanitizer build failed (see above); its tests did not run" | tee "$tsan_test_log"
fi

# One closing line for both runs, from ctest's "N% tests passed, F tests
# failed out of T"; a run that failed without such a count (its build, or no
# test found) counts as one failure.
counts() {
  local failed total
  read -r failed total <<<"$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1 \2/p' "$1" | tail -1)"
  if [ "$2" -ne 0 ] && [ "${failed:-0}" -eq 0 ]; then
    failed=1
    total=$(( ${total:-0} + 1 ))
  fi
  echo "${failed:-0} ${total:-0}"
}
read -r main_failed main_total <<<"$(counts "$main_log" "$status")"
read -r tsan_failed tsan_total <<<"$(counts "$tsan_test_log" "$tsan_status")"
failed=$(( main_failed + tsan_failed ))
total=$(( main_total + tsan_total ))
echo "Summary: $(( total - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
