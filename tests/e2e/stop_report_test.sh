#!/usr/bin/env bash
# A failure that stops the program in a terminal: the stop report, the wait
# for a key, status 1 and the terminal as it was.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

missing_score_file_stops() {
  start_game
  wait_for_text "Hit any key to return to system"
  local rows
  mapfile -t rows < <(screen_tail 4)
  [[ ${#rows[@]} == 4 && -z ${rows[0]} && -z ${rows[2]} ]] || fail "the report is not framed by empty rows"
  [[ ${rows[1]} =~ ^File\ not\ found\ in\ module\ KALVOREN\ at\ address\ [0-9A-F]{4}:[0-9A-F]{4}$ ]] ||
    fail "unexpected report line '${rows[1]}'"
  [[ ${rows[3]} == "Hit any key to return to system" ]] || fail "unexpected last row '${rows[3]}'"
  screen_has "Kalvoren 0.1b" && fail "the title was written before the failure"
  press_keys_until_end
  expect_status 1
  expect_terminal_restored
}

run_case "missing score file: report, a key, status 1" missing_score_file_stops
finish
