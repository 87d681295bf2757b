#!/usr/bin/env bash
# The terminal's answer to the cursor-position request, late or in pieces,
# never reaches the line editor: a pseudo-terminal between the pane and the
# game answers the request itself, on a plan (tests/e2e/cpr_proxy.py), and
# the line typed afterwards holds only what the player typed, with no bell
# rung for the answer.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

start_behind_proxy() {
  require_python
  with_score_file
  LAUNCHER="/usr/bin/python3 $e2e_dir/cpr_proxy.py $case_dir '$1'" start_game
}

expect_no_bell() {
  [[ "$(cat "$case_dir/bells" 2>/dev/null)" == 0 ]] ||
    fail "$(cat "$case_dir/bells" 2>/dev/null || echo "?") bells rung once the answer came"
}

# The answer comes after the game stopped waiting for it (about 200 ms),
# whole or in pieces: the game starts as if on the last row, and the
# answer, when it comes, is no key.
late_answer_is_no_key() {
  start_behind_proxy "$1"
  wait_for_prompt
  [[ "$(screen_tail 17)" == "$(startup_rows)" ]] || fail "the start-up screen is not whole"
  wait_until "the proxy's answer" test -e "$case_dir/replied"
  type_text "-ab"
  wait_for_last_row "-> -ab"
  press Enter
  wait_until "the answer to the typed line" rows_end_with "-> -ab" "Not a valid input" "->"
  expect_no_bell
  enter_line "&exit"
  wait_for_end
  expect_status 0
  expect_terminal_restored
}

# The player has begun a line when the rest of the answer comes.
answer_while_typing_is_no_key() {
  start_behind_proxy "$1"
  wait_for_prompt
  type_text "-a"
  wait_for_last_row "-> -a"
  touch "$case_dir/go"
  wait_until "the proxy's answer" test -e "$case_dir/replied"
  type_text "b"
  wait_for_last_row "-> -ab"
  press Enter
  wait_until "the answer to the typed line" rows_end_with "-> -ab" "Not a valid input" "->"
  expect_no_bell
}

# Pieces that all come within the wait are the answer: row 1, so output
# begins on the pane's top row.
answer_in_pieces_in_time_is_used() {
  start_behind_proxy "$1"
  wait_for_prompt
  expect_startup_screen
  type_text "-ab"
  wait_for_last_row "-> -ab"
  expect_no_bell
}

run_case "answer 600 ms late, whole" late_answer_is_no_key '0.6:\e[1;1R'
run_case "answer in pieces from 100 ms to 600 ms" late_answer_is_no_key '0.1:\e[,0.15:1;,0.35:1R'
run_case "answer split in its digits, 300 ms apart, after the player began" \
  answer_while_typing_is_no_key 'go:\e[1,0.3:;1R'
run_case "answer in two pieces within 40 ms" answer_in_pieces_in_time_is_used '0.01:\e[1,0.03:;1R'
finish
