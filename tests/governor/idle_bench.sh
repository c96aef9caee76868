#!/usr/bin/env bash
# The idle benchmark on the simulated phone: mounts sim/devices/default.json,
# and a phone of 4096 blocks of 2 MiB (8 GiB cut finer), runs
# governor_idle_bench on each for SECONDS (default 120) once the governor,
# with a hold of 1 s, has taken offline what the calm phone allows, and
# prints its figures. The build folder is BUILD (default build).
# Usage: tests/governor/idle_bench.sh [SECONDS] [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-120}
build=${2:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/pasr-idle-bench.XXXXXX")
simfs_pid=
cleanup() {
  fusermount3 -u "$work/mnt" 2>/dev/null || true
  [[ -n "$simfs_pid" ]] && wait "$simfs_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fine="$work/fine.json"
cat > "$fine" <<'JSON'
{
  "block_size_bytes": "2M",
  "mem_offline": {"offline_granule": "512M", "differing_seg_sizes": 0},
  "blocks": [
    {"index": 0, "count": 2048, "zone": "Normal", "allocated": "1M"},
    {"index": 2048, "count": 2048, "zone": "Movable", "allocated": "64K"}
  ]
}
JSON

for device in sim/devices/default.json "$fine"; do
  mkdir -p "$work/mnt"
  "$build/sim/pasr-simfs" "$device" "$work/mnt" 2>"$work/simfs.log" &
  simfs_pid=$!
  for _ in $(seq 200); do [[ -e "$work/mnt/sim-control" ]] && break; sleep 0.05; done
  [[ -e "$work/mnt/sim-control" ]] || { cat "$work/simfs.log" >&2; exit 1; }
  echo "== $(basename "$device")"
  "$build/tests/governor/governor_idle_bench" --governor "$build/governor/pasr-governor" --sysroot "$work/mnt" \
    --seconds "$seconds" --settle 20 --prop ro.vendor.pasr.governor.hold_ms=1000
  fusermount3 -u "$work/mnt"
  wait "$simfs_pid" || true
  simfs_pid=
done
