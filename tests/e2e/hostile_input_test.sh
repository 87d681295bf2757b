#!/usr/bin/env bash
# Hostile input at the prompt of a game on a terminal: an escape sequence of
# 8 MB that never ends in time, one that has no final byte at all and ends
# at a pause, and a 1 MB paste of keys the line editor refuses. Each is taken as a few refused keys, with a few bells, in bounded
# memory, and the guess typed after it gets its feedback. How long it took is
# printed; bench/ measures the speed.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

survives_a_flood() {
  require_python
  with_score_file
  /usr/bin/python3 "$e2e_dir/hostile_input.py" "$KALVOREN" "$case_dir/game" "$1" >"$case_dir/report" 2>&1
  local status=$?
  sed 's/^/    /' "$case_dir/report" >&2
  ((status == 0)) || fail "the game did not take the flood as a few refused keys"
}

run_case "ESC [ and 8 MB of digits, then a guess" survives_a_flood endless-sequence
run_case "ESC [ and 8 MB of digits with no final byte, a pause, then a guess" survives_a_flood unended-sequence
run_case "a 1 MB paste of refused keys, then a guess" survives_a_flood refused-paste
finish
