#!/usr/bin/env bash
# Counts the tests CTest skipped, from its JUnit report, and says why, with
# the number of tests that gave each reason. The reason is the test's own:
# the first line of a GoogleTest skip message, or the line "skipped: REASON"
# that a test skipping by its exit status prints (else its last line of
# output); CTest's own words only for a test that printed nothing.
# Usage: scripts/skip-summary.sh JUNIT.xml
set -euo pipefail

report=${1:?usage: scripts/skip-summary.sh JUNIT.xml}
if [[ ! -r "$report" ]]; then
  echo "Skipped: unknown (no test report in $report)"
  exit 0
fi

awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s)
    return s
  }
  function attribute(line, name,    m) {
    if (match(line, name "=\"[^\"]*\"")) return substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 3)
    return ""
  }
  function close_case() {
    if (!in_case) return
    if (skipped) {
      if (status == "disabled") reason = "disabled"
      if (reason == "") reason = said
      if (reason == "") reason = last_line
      if (reason == "") reason = ctest_reason
      if (!(reason in count)) order[++reasons] = reason
      count[reason]++
      ++skips
    }
    in_case = 0; in_output = 0
  }
  /<testcase / {
    close_case()
    in_case = 1; ++total; reason = ""; said = ""; last_line = ""; ctest_reason = ""; take_next = 0
    status = attribute($0, "status")
    skipped = status == "notrun" || status == "disabled"
    next
  }
  in_case && /<skipped / {
    m = attribute($0, "message")
    if (ctest_reason == "") ctest_reason = (m == "SKIP_REGULAR_EXPRESSION_MATCHED" || m == "") ? "skipped" : unescape(m)
    next
  }
  in_case && /<system-out>/ { in_output = 1; sub(/.*<system-out>/, "") }
  in_case && in_output {
    line = $0
    ended = sub(/<\/system-out>.*/, "", line)
    if (take_next) { reason = unescape(line); take_next = 0 }
    else if (skipped && reason == "" && line ~ /: Skipped$/) take_next = 1
    else if (line ~ /^skipped: /) said = unescape(substr(line, 10))
    if (line ~ /[^[:space:]]/) last_line = unescape(line)
    if (ended) in_output = 0
    next
  }
  /<\/testcase>/ { close_case() }
  END {
    close_case()
    printf "Skipped: %d of %d tests%s\n", skips, total, skips ? ", because:" : ""
    for (k = 1; k <= reasons; ++k) printf "  %d x %s\n", count[order[k]], order[k]
  }
' "$report"
