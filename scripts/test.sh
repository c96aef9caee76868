#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs every test,
# and ends with the number of skipped tests and why they were skipped.
# Usage: scripts/test.sh [--sanitize address|thread] [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=$2
  shift 2
fi

scripts/deps.sh
build_dir=build${sanitize:+-$sanitize}
# The plain build also runs the guests on a real kernel (label vm); they
# skip where QEMU cannot run, and fail then under PASR_REQUIRE_VM=1.
vm_tests=ON
[[ -n "$sanitize" ]] && vm_tests=OFF
scripts/build.sh "$build_dir" -DPASR_SANITIZE="$sanitize" -DPASR_VM_TESTS="$vm_tests"

# Allocation failures are part of the behaviour under test: let the
# sanitizer's allocator return null instead of aborting.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-allocator_may_return_null=1:halt_on_error=1}"

report=$PWD/$build_dir/Testing/junit.xml
rm -f "$report"
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --output-junit "$report" "$@" || status=$?
echo
scripts/skip-summary.sh "$report"
exit "$status"
