#!/usr/bin/env bash
# The main job: installs what is missing, builds, mounts the simulated phone
# and runs a scripted pasrctl session on it. Requests and answers go to
# standard output, the library's log to standard error.
# Usage: scripts/demo.sh [DEVICE.json]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh build >/dev/null
build/tools/pasrctl --sim ${1:+"$1"} < scripts/demo-session.pasr
