#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs every test,
# and ends with the number of skipped tests and why they were skipped.
# Usage: scripts/test.sh [--sanitize address|thread] [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "test: $*" >&2; }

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

# CTest prints a line when a test starts and one when it ends, and a guest
# test runs for a minute between the two: after 10 s without a line, say
# which tests are still running.
watch_tests() {
  local line pending="" started=$SECONDS name
  local -A running=()
  while :; do
    if IFS= read -r -t 10 line; then
      line=$pending$line
      pending=""
      printf '%s\n' "$line"
      if [[ "$line" =~ ^\ *Start\ +[0-9]+:\ ([^ ]+) ]]; then
        running[${BASH_REMATCH[1]}]=1
      elif [[ "$line" =~ Test\ +#[0-9]+:\ ([^ ]+)\  ]]; then
        unset "running[${BASH_REMATCH[1]}]"
      fi
    elif (($? > 128)); then
      pending+=$line
      if ((${#running[@]})); then
        name=$(printf '%s\n' "${!running[@]}" | sort | tr '\n' ' ')
        say "still running at $((SECONDS - started)) s: ${name% }"
      fi
    else
      [[ -z "$pending$line" ]] || printf '%s\n' "$pending$line"
      return 0
    fi
  done
}

report=$PWD/$build_dir/Testing/junit.xml
rm -f "$report"
if ((guests)); then
  say "booting guests: $guests guest tests each boot a kernel under QEMU beside the rest of the suite"
else
  say "running the suite"
fi
set +e
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --output-junit "$report" "$@" 2>&1 | watch_tests
status=${PIPESTATUS[0]}
set -e
echo
scripts/skip-summary.sh "$report"
exit "$status"
