#!/usr/bin/env bash
# The main job: installs what is missing, builds, mounts the simulated phone
# and runs a scripted pasrctl session on it. Requests, answers and the
# session's comments go to standard output, the library's log and the
# script's own progress lines to standard error.
# Usage: scripts/demo.sh [DEVICE.json]
set -euo pipefail

say() { echo "demo: $*" >&2; }

if [[ $# -gt 0 ]]; then
  . "$(dirname "$0")/lib/device-arg.sh"
  described=$(device_arg say "$1") || exit 1
  set -- "$described"
fi
cd "$(dirname "$0")/.."

say "checking the Debian packages the build needs"
scripts/deps.sh

# The build's own output goes to a log; the progress shows here, a line each
# time another tenth of the work is done, and one after 10 s without.
mkdir -p build
log=build/demo-build.log
say "building into build/ (the first build takes a minute or two; log in $log)"
started=$SECONDS
progress() {
  local line shown=0 worked=0 percent=0 said=$SECONDS status
  while :; do
    status=0
    IFS= read -r -t 10 line || status=$?
    if ((status > 128)); then
      printf '%s' "$line" >>"$log"  # a partial line: read goes on after it
    elif ((status)); then
      [[ -z "$line" ]] || printf '%s\n' "$line" >>"$log"
      break
    else
      printf '%s\n' "$line" >>"$log"
      [[ "$line" == *"Building "* || "$line" == *"Linking "* ]] && worked=1
      [[ $worked -eq 1 && "$line" =~ ^\[\ *([0-9]+)%\] ]] && percent=${BASH_REMATCH[1]}
    fi
    if ((worked && percent / 10 > shown)); then
      shown=$((percent / 10))
      say "  ${percent}% built"
      said=$SECONDS
    elif ((worked && SECONDS - said >= 10)); then
      say "  ${percent}% built, still building"
      said=$SECONDS
    fi
  done
  [[ $worked -eq 1 ]] || say "  nothing to rebuild"
}
: >"$log"
if ! scripts/build.sh build 2>&1 | progress; then
  say "the build failed; the end of $log:"
  tail -n 30 "$log" >&2
  exit 1
fi
say "built in $((SECONDS - started)) s"

if [[ $# -gt 0 ]]; then
  device=(--sim "$1")
  say "mounting the simulated phone described in $1 and running scripts/demo-session.pasr"
else
  device=(--sim-default)
  say "mounting the simulated phone (sim/devices/default.json) and running scripts/demo-session.pasr"
fi
build/tools/pasrctl --echo "${device[@]}" <scripts/demo-session.pasr
