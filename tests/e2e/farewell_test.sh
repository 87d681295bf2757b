#!/usr/bin/env bash
# "&exit" in a terminal: the framed farewell box in light grey on blue, then
# the end with status 0 and the terminal as it was.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

frame_row="$(printf '▓%.0s' {1..80})"

expect_farewell_box() {
  local rows
  mapfile -t rows < <(screen)
  # Rows 12 to 24 of the pane hold the box; row 25 stays blank.
  local first=11 i row
  [[ ${rows[first - 1]} == "-> $1" ]] || fail "the row above the box is '${rows[first - 1]}', expected '-> $1'"
  [[ ${rows[first]} == "$frame_row" ]] || fail "the box's top row is '${rows[first]}'"
  [[ ${rows[first + 12]} == "$frame_row" ]] || fail "the box's bottom row is '${rows[first + 12]}'"
  for ((i = first + 1; i < first + 12; i++)); do
    row="${rows[i]}"
    [[ ${#row} == 80 && $row == ▓*▓ ]] || fail "box row $((i - first + 1)) is not framed to 80 columns: '$row'"
  done
  for i in 1 5 11; do
    [[ ${rows[first + i]} == "▓$(printf ' %.0s' {1..78})▓" ]] || fail "box row $((i + 1)) is not blank inside"
  done
  grep -q 'Kalvoren' <<<"${rows[first + 2]}" || fail "the first text row does not name Kalvoren"
  [[ -z ${rows[24]:-} ]] || fail "row 25 is not blank: '${rows[24]}'"

  # Every box row is drawn on blue; the prompt row above it and row 25 are not.
  local coloured blue=$'\e'"\\[([0-9]+;)*44(;[0-9]+)*m"
  for ((i = first; i <= first + 12; i++)); do
    coloured="$(screen_row_with_colours $((i + 1)))"
    [[ $coloured =~ $blue ]] || fail "box row $((i - first + 1)) is not on blue: $(printf '%q' "$coloured")"
  done
  for i in "$first" 25; do
    coloured="$(screen_row_with_colours "$i")"
    [[ ! $coloured =~ $blue ]] || fail "row $i is on blue: $(printf '%q' "$coloured")"
  done
}

exit_shows_the_box_and_ends() {
  with_score_file
  start_game
  wait_for_prompt
  enter_line "&exit"
  wait_for_end
  expect_status 0
  expect_farewell_box "&exit"
  expect_terminal_restored
}

exit_in_any_letter_case_after_a_guess() {
  with_score_file
  start_game
  wait_for_prompt
  enter_line "-abc"
  wait_for_text "Not a valid input"
  wait_for_prompt
  enter_line "&ExIt"
  wait_for_end
  expect_status 0
  expect_farewell_box "&ExIt"
  expect_terminal_restored
}

run_case "&exit: the farewell box, status 0, terminal restored" exit_shows_the_box_and_ends
run_case "&ExIt after a guess" exit_in_any_letter_case_after_a_guess
finish
