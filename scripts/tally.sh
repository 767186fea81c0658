# shellcheck shell=bash
# Sourced by scripts/test.sh: runs each suite, shows its output, and adds up
# what it counted, so that the run ends with one line over every suite:
# "N passed, N failed". A suite that fails without a count of its own
# (a build, a check script) counts as one failure; one that passes without a
# count as one pass.
#   suite NAME COMMAND...   runs COMMAND; a failure is counted, not fatal
#   tally_end               prints the line; returns non-zero after a failure
tally_passed=0
tally_failed=0
tally_failed_names=()

suite() {
  local name=$1
  shift
  local log status=0 passed="" failed=""
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" || status=$?
  # CTest: "99% tests passed, 4 tests failed out of 489".
  if [[ $(grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1) =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=${BASH_REMATCH[1]}
    passed=$((BASH_REMATCH[2] - failed))
  # node --test: "# pass 12" and "# fail 0" (TAP), or with "ℹ" (spec).
  elif grep -qE '^(#|ℹ) pass [0-9]+' "$log"; then
    passed=$(grep -E '^(#|ℹ) pass [0-9]+' "$log" | awk '{s += $3} END {print s}' || true)
    failed=$(grep -E '^(#|ℹ) fail [0-9]+' "$log" | awk '{s += $3} END {print s + 0}' || true)
  # GoogleTest run directly: "[  PASSED  ] 13 tests." and "[  FAILED  ] 2 tests,".
  elif grep -qE '^\[  PASSED  \] [0-9]+ test' "$log"; then
    passed=$(grep -E '^\[  PASSED  \] [0-9]+' "$log" | tail -n 1 | awk '{print $4}' || true)
    # (grep finds nothing when all passed: with pipefail that is no error here)
    failed=$(grep -E '^\[  FAILED  \] [0-9]+ tests?,' "$log" | tail -n 1 | awk '{print $4}' || true)
    failed=${failed:-0}
  fi
  rm -f "$log"
  if [ -z "$passed" ]; then
    if [ "$status" -eq 0 ]; then passed=1 failed=0; else passed=0 failed=1; fi
  elif [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1  # it counted no failure but did not succeed (a crash, a timeout)
  fi
  tally_passed=$((tally_passed + passed))
  tally_failed=$((tally_failed + failed))
  [ "$failed" -gt 0 ] && tally_failed_names+=("$name")
  return 0
}

tally_end() {
  if [ "${#tally_failed_names[@]}" -gt 0 ]; then
    echo "Failed: ${tally_failed_names[*]}"
  fi
  echo "$tally_passed passed, $tally_failed failed"
  [ "$tally_failed" -eq 0 ]
}
