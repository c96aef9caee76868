#!/usr/bin/env bash
# The guest tests: builds into build-vm/ with them registered and runs them
# (CTest label vm). Each boots its own QEMU guest; they run side by side.
# Usage: tests/kernel-vm/run-tests.sh [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh
scripts/build.sh build-vm -DPASR_VM_TESTS=ON
ctest --test-dir build-vm -L vm --output-on-failure -j "$(nproc)" "$@"
