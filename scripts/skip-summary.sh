#!/usr/bin/env bash
# Counts the tests CTest skipped, from its JUnit report, and says why: the
# first line of each GoogleTest skip message, or CTest's own reason, with the
# number of tests that gave it.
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
      if (reason == "") reason = ctest_reason
      if (!(reason in count)) order[++reasons] = reason
      count[reason]++
      ++skips
    }
    in_case = 0
  }
  /<testcase / {
    close_case()
    in_case = 1; ++total; reason = ""; ctest_reason = ""; take_next = 0
    status = attribute($0, "status")
    skipped = status == "notrun" || status == "disabled"
    if (status == "disabled") ctest_reason = "disabled"
    next
  }
  in_case && /<skipped / {
    m = attribute($0, "message")
    if (ctest_reason == "") ctest_reason = (m == "SKIP_REGULAR_EXPRESSION_MATCHED" || m == "") ? "skipped" : unescape(m)
    next
  }
  in_case && take_next { reason = unescape($0); take_next = 0; next }
  in_case && skipped && reason == "" && /: Skipped$/ { take_next = 1; next }
  /<\/testcase>/ { close_case() }
  END {
    close_case()
    printf "Skipped: %d of %d tests%s\n", skips, total, skips ? ", because:" : ""
    for (k = 1; k <= reasons; ++k) printf "  %d x %s\n", count[order[k]], order[k]
  }
' "$report"
