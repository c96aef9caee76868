#!/usr/bin/env bash
# Configures and builds into a build directory.
# Usage: scripts/build.sh BUILD_DIR [cmake -D options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$1
shift
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
  -DPASR_WERROR="${PASR_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
