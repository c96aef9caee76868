#!/usr/bin/env bash
# The guest tests alone: builds into build/ as scripts/test.sh does and runs
# only them (CTest label vm). Each boots its own QEMU guest; they run side by
# side.
# Usage: tests/kernel-vm/run-tests.sh [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh --guests
scripts/build.sh build -DPASR_VM_TESTS=ON
ctest --test-dir build -L vm --output-on-failure -j "$(nproc)" "$@"
