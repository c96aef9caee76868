#!/usr/bin/env bash
# Mutation testing of the system's sources (state/ kernel/ segments/ hotplug/
# sources/ report/ service/, or the DIRs and FILEs given): every mutant is put
# into a copy of the tree under build-mutate/, rebuilt incrementally and run
# against the test suite; the summary gives killed and surviving mutants per
# file and every survivor as a diff. Not part of CI: a full run takes hours.
#
# Usage: scripts/mutate.sh [OPTIONS] [DIR|FILE...]
#   --max N            at most N mutants in all (a seeded random pick)
#   --per-file N       at most N mutants of each file
#   --sample FRACTION  keep this fraction of the mutants
#   --seed N           seed of the picks (default 1)
#   --lines FROM-TO    only these lines (with one FILE)
#   --timeout S        per test (default 30); --mutant-timeout S per mutant (300)
#   -j N               N clones of the tree, each with its own build, each
#                      running one mutant at a time (default 1); the first
#                      run builds every clone in full
#   --build-jobs M     build jobs and parallel tests in each clone (default
#                      the CPUs shared out among the clones, at most 6)
#   --exclude REGEX    tests left out (default the stress test; '' for none)
#   --tests REGEX      only these tests
#   --list             list the chosen mutants and stop
#   -h, --help         this text
#   --tool builtin     skip universalmutator and use the built-in mutator
#   --sanitize address|thread
#                      run the mutants against an ASan+UBSan or TSan build
#                      (BUILD_DIR/build-address or build-thread, .K for
#                      clone K), which
#                      sees faults that a plain build survives: reads past a
#                      buffer, leaks, races
#
# Picking a sample: --list prints how many mutants the sources make and which
# are chosen, without building anything. A mutant costs an incremental
# build and a suite run in its clone (a killed one stops at its first
# failing test), so the summary's "N an hour" grows with -j until the
# machine's CPUs are taken: on 15 CPUs shared with other work, -j 4
# --build-jobs 2 ran the system's sources at about 650 an hour, so a sample
# of 550 fits in an hour (mind that the first run builds each clone in
# full, a few minutes each, side by side). Take the code a change touched more
# densely than the rest: one run over its files with --sample or --per-file
# and one over the rest with a smaller --sample, their --max adding up to
# the hour; or name its files and use --lines for one of them. Keep the
# --seed to run the same pick again after adding tests; a new seed gives a
# fresh pick. With many clones busy, a test that waits on time may fail
# for load alone: re-run a mutant's kill that looks odd with -j 1.
#
# The mutants come from universalmutator, installed from the Python package
# index into a virtual environment in build-mutate/venv. Where it cannot be
# had from the index the built-in rule-based mutator of scripts/mutation/
# takes its place (Python 3's standard library only); that is said once, and
# the index is not tried again while BUILD_DIR/index-unreachable exists.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-mutate
tool=""
args=()
while (($#)); do
  case $1 in
    --tool) tool=$2; args+=("$1" "$2"); shift 2 ;;
    --tool=*) tool=${1#--tool=}; args+=("$1"); shift ;;
    --build-dir) build_dir=$2; args+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' scripts/mutate.sh; exit 0 ;;
    *) args+=("$1"); shift ;;
  esac
done
mkdir -p "$build_dir"

if [[ -z $tool ]]; then
  venv=$build_dir/venv
  unreachable=$build_dir/index-unreachable
  if [[ ! -x $venv/bin/mutate && ! -e $unreachable ]]; then
    echo "mutate: installing universalmutator into $venv"
    if ! python3 -m venv "$venv" >"$build_dir/pip.log" 2>&1; then
      echo "mutate: python3 -m venv failed (see $build_dir/pip.log); using the built-in mutator of scripts/mutation/"
    elif ! "$venv/bin/pip" install --quiet --disable-pip-version-check --retries 0 --timeout 10 \
      universalmutator >"$build_dir/pip.log" 2>&1; then
      rm -rf "$venv"
      { date -u '+%F %T UTC'; tail -n 1 "$build_dir/pip.log"; } >"$unreachable"
      echo "mutate: universalmutator could not be had from the Python package index" \
        "(see $build_dir/pip.log); using the built-in mutator of scripts/mutation/," \
        "now and in later runs (remove $unreachable to try the index again)"
    fi
  fi
  if [[ -x $venv/bin/mutate ]]; then
    args=(--tool universalmutator --universal-mutate "$venv/bin/mutate" "${args[@]}")
  else
    args=(--tool builtin "${args[@]}")
  fi
fi

exec python3 scripts/mutation/run.py --build-dir "$build_dir" "${args[@]}"
