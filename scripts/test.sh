#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs every test,
# and ends with the number of skipped tests and why they were skipped.
# Usage: scripts/test.sh [--sanitize address|thread] [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "test: $*" >&2; }
. scripts/lib/watch-tests.sh

sanitize=""
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=$2
  shift 2
fi

say "checking the Debian packages the build needs"
scripts/deps.sh
build_dir=build${sanitize:+-$sanitize}
# The plain build also runs the guests on a real kernel (label vm); they
# skip where QEMU cannot run, and fail then under PASR_REQUIRE_VM=1.
vm_tests=ON
[[ -n "$sanitize" ]] && vm_tests=OFF
say "building into $build_dir/"
scripts/build.sh "$build_dir" -DPASR_SANITIZE="$sanitize" -DPASR_VM_TESTS="$vm_tests"

# What the guests need is put in place before the first test starts, when
# they are part of this run.
guests=$(ctest --test-dir "$build_dir" -N "$@" | grep -c ': kernel_vm\.' || true)
if ((guests)); then
  say "checking what the guest tests need: QEMU, busybox-static, the guest kernel"
  scripts/deps.sh --guests
fi

# Allocation failures are part of the behaviour under test: let the
# sanitizer's allocator return null instead of aborting.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-allocator_may_return_null=1:halt_on_error=1}"

report=$PWD/$build_dir/Testing/junit.xml
rm -f "$report"
if ((guests)); then
  say "booting guests: $guests guest tests each boot a kernel under QEMU beside the rest of the suite"
else
  say "running the suite"
fi
set +e
# After 10 s without a line from CTest, say which tests are still running.
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --output-junit "$report" "$@" 2>&1 | watch_tests say
status=${PIPESTATUS[0]}
set -e
echo
scripts/skip-summary.sh "$report"
exit "$status"
