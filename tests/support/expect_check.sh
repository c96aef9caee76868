# Sourced by the tests of the check scripts.
# expect_check NAME STATUS MESSAGE-PART COMMAND...: runs COMMAND and counts a
# failure in $failures unless it fails exactly when STATUS is non-zero and,
# where MESSAGE-PART is given, its output holds it.
failures=0
expect_check() {
  local name=$1 want=$2 part=$3 out status
  shift 3
  out=$("$@" 2>&1)
  status=$?
  if [[ ($want == 0 && $status != 0) || ($want != 0 && $status == 0) ]] ||
     [[ -n "$part" && "$out" != *"$part"* ]]; then
    echo "FAIL $name: status $status, output: $out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
