#!/usr/bin/env bash
# The first screen in a terminal: where output begins and what it shows.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

shows_title_keys_and_prompt() {
  with_score_file
  start_game
  wait_for_prompt
  expect_startup_screen
  # The cursor waits right after "-> " on row 17 (tmux counts from 0).
  local cursor
  cursor="$(tmx display-message -p -t game '#{cursor_x} #{cursor_y}')"
  [[ $cursor == "3 16" ]] || fail "cursor at $cursor (column, row from 0), expected 3 16"
}

# The screen is not cleared: output begins on the row where the cursor stood.
starts_below_earlier_output() {
  with_score_file
  start_game "printf 'earlier line\\n'"
  wait_for_prompt
  [[ "$(screen_row 1)" == "earlier line" ]] || fail "the earlier output was not kept"
  [[ "$(screen_row 2)" == "" ]] || fail "row 2 should be the empty line"
  [[ "$(screen_row 3)" == "       Kalvoren 0.1b" ]] || fail "the title is not on row 3"
}

shows_keys_and_help_on_request() {
  with_score_file
  start_game
  wait_for_prompt
  enter_line "!help"
  wait_for_text "For scoreing points a smaller number is better than a large number."
  wait_for_prompt
  screen_has "EXAMPLE √∞∞∙∙∙∙∙∙∙" || fail "the help screen's example feedback is missing"
  enter_line "!Keys"
  wait_for_text "!keys ------------- The shortcut key menu"
  wait_for_prompt
  enter_line "!scores"
  wait_for_text "  High scores"
  wait_for_prompt
  local rows
  rows="$(screen | grep -c -- ' ---------- ')"
  ((rows == 10)) || fail "the score list shows $rows rows, expected 10"
}

# A terminal smaller than 80 x 24 plays line by line instead of drawing the
# screen.
plays_in_a_small_terminal() {
  with_score_file
  PANE_SIZE="60 20" start_game
  wait_for_last_row "->"
  screen_has "For example type in --------------- !help" || fail "the shortcut keys are missing"
  type_text "-abx"
  press BSpace
  type_text "c"
  wait_for_last_row "-> -abc"
  press Enter
  wait_until "the answer to the line" rows_end_with "-> -abc" "Not a valid input" "->"
  enter_line "&exit"
  wait_for_end
  expect_status 0
  expect_terminal_restored_in 19
}

run_case "start-up screen: empty line, title, shortcut keys, prompt" shows_title_keys_and_prompt
run_case "output begins where the cursor stood" starts_below_earlier_output
run_case "!help, !keys and !scores" shows_keys_and_help_on_request
run_case "a 60 x 20 terminal plays line by line" plays_in_a_small_terminal
finish
