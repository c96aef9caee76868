#!/usr/bin/env bash
# Coverage-guided fuzzing of the kernel-text readers and the start-up with
# libFuzzer: builds build-fuzz with clang, runs every target at once for
# SECONDS on a copy of its seed corpus, and fails when any target finds a
# crash, a leak, a hang or an out-of-memory input.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60 per target)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi

scripts/deps.sh clang libclang-rt-14-dev

build_dir=build-fuzz
cmake -S . -B "$build_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPASR_WERROR="${PASR_WERROR:-OFF}" \
  -DPASR_SANITIZE=address -DPASR_BUILD_FUZZERS=ON -DPASR_BUILD_SIM=OFF >/dev/null
cmake --build "$build_dir" --target pasr_fuzzers -j "$(nproc)"

# Target and -max_len: whole /proc texts may pass the readers' first 4 KB
# buffer; a sysfs number is read through 40 bytes; a start-up tree is compact.
targets=(fuzz_meminfo:32768 fuzz_zoneinfo:32768 fuzz_sysfs_numbers:64 fuzz_startup:1024
         fuzz_readers_agree:32768)

run_dir=$build_dir/fuzz-run
rm -rf "$run_dir"
mkdir -p "$run_dir"
# The targets lay out their fixture trees here (many small files per input).
tree_base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && tree_base=/dev/shm
trees=$(mktemp -d "$tree_base/pasr-fuzz-trees.XXXXXX")
trap 'rm -rf "$trees"' EXIT

echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, all at once; logs in $run_dir"
pids=()
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  max_len=${entry##*:}
  mkdir -p "$run_dir/$name/corpus" "$run_dir/$name/artifacts"
  cp tests/fuzz/corpus/"$name"/* "$run_dir/$name/corpus/"
  TMPDIR=$trees "$build_dir/tests/fuzz/$name" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$run_dir/$name/artifacts/" "$run_dir/$name/corpus" \
    >"$run_dir/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]%%:*}
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run_dir/$name.log")
  cov=$(grep -o 'cov: [0-9]*' "$run_dir/$name.log" | tail -1 || true)
  reproducers=$(find "$run_dir/$name/artifacts" -type f | sort)
  if [[ $rc -eq 0 && -z "$reproducers" ]]; then
    echo "ok    $name: ${runs:-?} inputs, ${cov:-cov: ?}"
    continue
  fi
  failed=1
  echo "FOUND $name (exit $rc); log: $run_dir/$name.log"
  grep -E '^(==[0-9]+==ERROR|SUMMARY)|Test unit written|deadly signal|timeout|out-of-memory' \
    "$run_dir/$name.log" | head -n 10 | sed 's/^/      /' || true
  for path in $reproducers; do
    echo "      reproducer: $path"
    echo "      replay:     PASR_FUZZ_LOG=1 $build_dir/tests/fuzz/$name $path"
  done
done

if [[ $failed -ne 0 ]]; then
  echo "Fuzzing found a problem: add the reproducer as a case in tests/fuzz/regressions_test.cpp." >&2
  exit 1
fi
echo "Fuzzing found nothing."
