#!/usr/bin/env bash
# The governor against the simulated phone: builds, mounts the phone, runs
# pasr-governor on it (the service body on a thread of the same process, as
# the host has no hwbinder) and scripts the phone's memory pressure through
# sim-control, so that the governor takes memory offline while calm, brings
# it back under pressure, holding the critical online state that vetoes
# other sources' offline requests meanwhile; then it prints its residency
# and stops.
# The governor's lines and the service's decisive lines go to standard
# output; the script's own lines, "governor-demo: ...", to standard error.
# Usage: scripts/governor-demo.sh [DEVICE.json]
set -euo pipefail

say() { echo "governor-demo: $*" >&2; }

if [[ $# -gt 0 ]]; then
  . "$(dirname "$0")/lib/device-arg.sh"
  described=$(device_arg say "$1") || exit 1
  set -- "$described"
fi
cd "$(dirname "$0")/.."

scripts/deps.sh
mkdir -p build
log=build/governor-demo-build.log
say "building into build/ (log in $log)"
scripts/build.sh build > "$log" 2>&1 || { tail -n 30 "$log" >&2; exit 1; }
device=${1:-sim/devices/default.json}

work=$(mktemp -d "${TMPDIR:-/tmp}/pasr-governor-demo.XXXXXX")
mnt=$work/mnt
mkdir "$mnt"
governor_pid=
cleanup() {
  [[ -n "$governor_pid" ]] && kill "$governor_pid" 2>/dev/null && wait "$governor_pid" 2>/dev/null || true
  fusermount3 -u "$mnt" 2>/dev/null || true
  [[ -n "${simfs_pid:-}" ]] && wait "$simfs_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

build/sim/pasr-simfs "$device" "$mnt" 2>"$work/simfs.log" &
simfs_pid=$!
for _ in $(seq 100); do [[ -e "$mnt/sim-control" ]] && break; sleep 0.05; done
[[ -e "$mnt/sim-control" ]] || { cat "$work/simfs.log" >&2; say "the simulated phone did not mount"; exit 1; }
control() { say "sim-control: $*"; echo "$*" > "$mnt/sim-control"; }

# The lines worth reading: every line of the governor, and the service's
# requests and what came of them.
show() {
  grep --line-buffered -E ' pasr-governor: | pasr-manager: (Received|Successfully|Failed to|Cannot honor|Source )'
}

say "starting pasr-governor: hold 3 s, check interval 500 ms (the defaults are 60 s and 2 s)"
build/governor/pasr-governor --sysroot "$mnt" \
  --prop ro.vendor.pasr.governor.hold_ms=3000 \
  --prop ro.vendor.pasr.governor.check_interval_ms=500 \
  --prop ro.vendor.pasr.governor.offline_floor_mb=3000 \
  --prop ro.vendor.pasr.governor.self_refresh_uw_per_gb=500 \
  2> >(show) &
governor_pid=$!

say "the phone is idle: the governor takes a segment offline after each 3 s of calm, down to its floor"
sleep 11
say "an app starts: memory stalls 25% of the time"
control "pressure some 25.00 8.00 2.00"
sleep 3
control "pressure some 0.20 3.00 1.50"
say "calm again: the governor leaves its critical state and, after the hold, offlines again"
sleep 4
say "SIGUSR1: the residency"
kill -USR1 "$governor_pid"
sleep 1
say "SIGTERM: the governor stops, leaving no veto behind"
kill -TERM "$governor_pid"
wait "$governor_pid"
governor_pid=
say "done"
