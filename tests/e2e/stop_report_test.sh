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

# The shell's lines on rows 1 to 24, "row25" on row 25 and the cursor after
# it: a stop before the first screen output scrolls rows 1 to 24 for the
# report and leaves row 25 and the cursor as they were.
early_stop_keeps_row_25() {
  start_game 'for line in $(seq 1 24); do echo "shell $line"; done; printf row25'
  wait_for_text "Hit any key to return to system"
  local expected
  expected="$(seq 5 24 | sed 's/^/shell /')"$'\n\n'
  expected+="$(screen_row 22)"$'\n\n'"Hit any key to return to system"$'\n'"row25"
  [[ "$(screen)" == "$expected" ]] || fail "rows 1 to 24 did not scroll alone for the report"
  [[ "$(screen_row 22)" =~ ^File\ not\ found\ in\ module\ KALVOREN ]] || fail "no report on row 22"
  press_keys_until_end
  expect_status 1
  expect_terminal_restored
  [[ "$(screen_row 25)" == "row25" ]] || fail "row 25 is '$(screen_row 25)' at the end"
}

# A win whose save fails: the stop report waits for a key, but the save has
# ended before it, so another game may take the table's lock and SIGTERM
# ends the program at once.
failed_save_lets_go_before_the_report() {
  local entry
  for entry in 1 2 3 4 5 6 7 8 9 10; do printf 'Slow\r\n 99 \r\n'; done >"$case_dir/game/kalvoren.hsc"
  chmod a-w "$case_dir/game/kalvoren.hsc"
  start_game
  wait_for_prompt
  win_by_trying_every_secret
  wait_for_last_row "What is your name?"
  enter_line "Tester"
  wait_for_text "Hit any key to return to system"
  screen_has "Path/File access error in module KALVOREN" || fail "no report of the read-only table"
  flock -n "$case_dir/game" true || fail "the table's folder is still locked while the report waits"
  kill -TERM "$(program_pid)"
  wait_for_end
  expect_status 143
  expect_terminal_restored
}

# A table changed on disk during the run into one that cannot be read: the
# save reads it again under its lock, and that read's stop report, too, comes
# after the save has ended.
unreadable_table_lets_go_before_the_report() {
  local message="$1" unreadable="$2" entry
  for entry in 1 2 3 4 5 6 7 8 9 10; do printf 'Slow\r\n 99 \r\n'; done >"$case_dir/game/kalvoren.hsc"
  start_game
  wait_for_prompt
  printf "$unreadable" >"$case_dir/game/kalvoren.hsc"
  win_by_trying_every_secret
  wait_for_last_row "What is your name?"
  enter_line "Tester"
  wait_for_text "Hit any key to return to system"
  screen_has "$message in module KALVOREN" || fail "no report of the unreadable table"
  flock -n "$case_dir/game" true || fail "the table's folder is still locked while the report waits"
  kill -TERM "$(program_pid)"
  wait_for_end
  expect_status 143
  expect_terminal_restored
  [[ $(printf "$unreadable") == "$(cat "$case_dir/game/kalvoren.hsc")" ]] || fail "the unreadable table was replaced"
}

run_case "missing score file: report, a key, status 1" missing_score_file_stops
run_case "stop before the first screen output: row 25 kept" early_stop_keeps_row_25
run_case "failed save: lock and signals released while the report waits" failed_save_lets_go_before_the_report
run_case "table cut short during the run: lock and signals released while the report waits" \
  unreadable_table_lets_go_before_the_report "Input past end of file" 'Slow\r\n 99 \r\n'
run_case "table with a bad score during the run: lock and signals released while the report waits" \
  unreadable_table_lets_go_before_the_report "Type mismatch" 'Slow\r\n 5.5%% \r\n'
finish
