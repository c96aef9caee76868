#!/bin/sh
# Runs a session of pasrctl commands against one sysroot and prints a
# transcript: every request with the log lines it made and its answer, and
# the kernel's own block files where the session asks for them. The same
# script runs in the guest (busybox sh) and on the host against the
# simulated device, so the two transcripts can be compared line by line.
#
#   session.sh PASRCTL SYSROOT SESSION [REFRESH]
#
# REFRESH, when given, is run before each request (in the guest it fills the
# memory-offline driver's files). A session holds one item a line:
#   start [OPTION]...   start pasrctl --json --sysroot SYSROOT [OPTION]...
#   stop                end it (stdin closed) and print its exit status
#   blocks FIRST LAST   print state and valid_zones of every block in the range
#   sh COMMAND...       run a shell command (guest helpers); output as "! " lines
#   anything else       a pasrctl command: one request, one answer
# Transcript lines: "> request", "L log line", "< answer", "@ memoryN state
# zones", "$ shell command" and its "! output", "= start", "= exit STATUS".
set -u -f
pasrctl=$1
sysroot=$2
session=$3
refresh=${4:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/pasr-session.XXXXXX")
log=$work/log
printed=0
running=0

flush_log() {
  [ -f "$log" ] || return 0
  total=$(wc -l < "$log")
  if [ "$total" -gt "$printed" ]; then
    sed -n "$((printed + 1)),${total}p" "$log" | sed 's/^/L /'
    printed=$total
  fi
}

do_refresh() {
  if [ -n "$refresh" ]; then
    $refresh || echo "! refresh failed"
  fi
}

start() {
  do_refresh
  rm -f "$work/in" "$work/out" "$log"
  mkfifo "$work/in" "$work/out"
  : > "$log"
  printed=0
  "$pasrctl" --json --sysroot "$sysroot" "$@" < "$work/in" > "$work/out" 2> "$log" &
  pid=$!
  exec 3> "$work/in" 4< "$work/out"
  running=1
  echo "= start"
}

stop() {
  exec 3>&-
  wait "$pid"
  status=$?
  exec 4<&-
  running=0
  flush_log
  echo "= exit $status"
}

request() {
  do_refresh
  echo "> $*"
  echo "$*" >&3
  if IFS= read -r answer <&4; then
    flush_log
    echo "< $answer"
  else
    flush_log
    echo "< (no answer)"
  fi
}

# For "sh" lines: waits up to 60 s for a file to be written.
await() {
  tries=0
  while [ ! -s "$1" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
      echo "no $1 after 60 s"
      return 1
    fi
    sleep 0.1
  done
}

# For "sh" lines: waits up to 60 s for a line holding TEXT in FILE, then
# prints the first such line.
await_line() {
  tries=0
  until grep -q -F -e "$1" "$2" 2> /dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
      echo "no line with '$1' in $2 after 60 s"
      return 1
    fi
    sleep 0.1
  done
  grep -F -e "$1" "$2" | head -n 1
}

blocks() {
  b=$1
  while [ "$b" -le "$2" ]; do
    dir=$sysroot/sys/devices/system/memory/memory$b
    if [ -d "$dir" ]; then
      echo "@ memory$b $(cat "$dir/state") $(cat "$dir/valid_zones")"
    fi
    b=$((b + 1))
  done
}

while IFS= read -r line || [ -n "$line" ]; do
  set -- $line
  [ $# -eq 0 ] && continue
  case $1 in
    "#"*) ;;
    start) shift; start "$@" ;;
    stop) stop ;;
    blocks) blocks "$2" "$3" ;;
    sh) shift; echo "\$ $*"; (eval "$*") 2>&1 | sed 's/^/! /' ;;
    *) request "$@" ;;
  esac
done < "$session"
[ "$running" -eq 1 ] && stop
rm -rf "$work"
