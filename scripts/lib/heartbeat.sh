# Sourced. heartbeat LABEL COMMAND... runs COMMAND (a program or a function)
# and, while it runs, prints "LABEL (N s)" on stderr every 10 seconds, so
# that a long download or install never looks like a hang. Returns the
# command's status.
heartbeat() {
  local label=$1 ticker status=0
  shift
  # The ticker's sleep keeps no descriptor of ours open: a reader of our
  # stderr sees its end as soon as we are done.
  (
    elapsed=0
    while sleep 10 </dev/null >/dev/null 2>&1; do
      elapsed=$((elapsed + 10))
      echo "$label ($elapsed s)" >&2
    done
  ) &
  ticker=$!
  "$@" || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  return "$status"
}
