#!/usr/bin/env bash
# Ways out of a running game in a terminal other than "&exit": the break key,
# SIGINT from outside and SIGTERM. Each leaves the terminal as it was.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

expect_break_report() {
  wait_for_text "*Break*"
  wait_until "the break report" rows_end_with "-> -ab*Break*" "Hit any key to return to system"
  press_keys_until_end
  expect_status 0
  expect_terminal_restored
  # The key that ended the wait is not shown.
  rows_end_with "-> -ab*Break*" "Hit any key to return to system" || fail "something was written after the wait"
}

break_key_ends_with_status_0() {
  with_score_file
  start_game
  wait_for_prompt
  type_text "-ab"
  wait_for_last_row "-> -ab"
  press C-c
  expect_break_report
}

# The break is written after the typed text even when the cursor is inside it.
break_with_cursor_inside_the_line() {
  with_score_file
  start_game
  wait_for_prompt
  type_text "-ab"
  press Home Right
  wait_for_last_row "-> -ab"
  press C-c
  expect_break_report
}

# A game waiting with "-ab" typed at the prompt; prints the program's
# process id.
game_with_typed_line() {
  with_score_file
  start_game
  wait_for_prompt
  type_text "-ab"
  wait_for_last_row "-> -ab"
  local pid
  pid="$(program_pid)"
  [[ -n $pid ]] || fail "no program process found"
  echo "$pid"
}

sigint_is_the_break() {
  local pid
  pid="$(game_with_typed_line)" || exit 1
  kill -INT "$pid"
  expect_break_report
}

# The signal, then the status the shell reports for death by it (128 + n).
signal_ends_at_once_and_restores() {
  local pid
  pid="$(game_with_typed_line)" || exit 1
  kill "-$1" "$pid"
  wait_for_end
  expect_status "$2"
  expect_terminal_restored
}

run_case "Ctrl+C: *Break*, a key, status 0, terminal restored" break_key_ends_with_status_0
run_case "Ctrl+C with the cursor inside the line" break_with_cursor_inside_the_line
run_case "SIGINT from outside is the break" sigint_is_the_break
run_case "SIGTERM ends at once and restores the terminal" signal_ends_at_once_and_restores TERM 143
run_case "SIGHUP ends at once and restores the terminal" signal_ends_at_once_and_restores HUP 129
run_case "SIGQUIT ends at once and restores the terminal" signal_ends_at_once_and_restores QUIT 131
finish
