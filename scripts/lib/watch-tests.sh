# Sourced. watch_tests SAY [QUIET_S] copies CTest's output from stdin to
# stdout and, after QUIET_S seconds (default 10) without a line, says
# through SAY which tests have started and not ended: "still running at N s:
# NAME...". CTest prints a line when a test starts and one when it ends, and
# a guest test runs for a minute between the two. A parameterised test's
# name is followed by "  # GetParam() = ..." on both lines, so a name ends
# at its first blank.
watch_tests() {
  local say=$1 quiet=${2:-10}
  local line pending="" started=$SECONDS name
  local -A running=()
  while :; do
    if IFS= read -r -t "$quiet" line; then
      line=$pending$line
      pending=""
      printf '%s\n' "$line"
      if [[ "$line" =~ ^\ *Start\ +[0-9]+:\ ([^ ]+) ]]; then
        running[${BASH_REMATCH[1]}]=1
      elif [[ "$line" =~ Test\ +#[0-9]+:\ ([^ ]+)\  ]]; then
        unset "running[${BASH_REMATCH[1]}]"
      fi
    elif (($? > 128)); then
      pending+=$line
      if ((${#running[@]})); then
        name=$(printf '%s\n' "${!running[@]}" | sort | tr '\n' ' ')
        "$say" "still running at $((SECONDS - started)) s: ${name% }"
      fi
    else
      [[ -z "$pending$line" ]] || printf '%s\n' "$pending$line"
      return 0
    fi
  done
}
