#!/usr/bin/env bash
# Terminals that must get plain text: with TERM unset, empty or "dumb" the
# game plays line by line and writes no escape byte at all; with NO_COLOR set
# it draws its area but sends no colour. Every byte the program writes to the
# pane is kept (tmux pipe-pane) and read.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Starts the game with `setup` run first in the pane (it sets the
# environment), keeping what the pane is sent in $case_dir/output.
start_recorded_game() {
  start_game "until [ -e '$case_dir/go' ]; do sleep 0.05; done; $1"
  tmx pipe-pane -O -t game "cat >>'$case_dir/output'" || fail "tmux would not pipe the pane's output"
  touch "$case_dir/go"
}

kFrameRow="$(printf '▓%.0s' {1..80})"
readonly kFrameRow

# A guess edited and answered, then the farewell; returns once the frame's
# last row has come through the pipe.
play_guess_and_leave() {
  wait_for_last_row "->"
  type_text "${kMissingGuess:0:9}x9"
  press Left Left
  type_text "8"
  press End
  type_text "z"
  press BSpace
  wait_for_last_row "-> $kMissingGuess"
  press Enter
  wait_until "the feedback to $kMissingGuess" rows_end_with "-> $kMissingGuess" "$kMissingFeedback" "->"
  enter_line "&exit"
  wait_for_end
  expect_status 0
  wait_until "the farewell box in the recorded output" output_has_two_frame_rows
}

output_has_two_frame_rows() {
  (($(grep -o -a -F "$kFrameRow" "$case_dir/output" 2>/dev/null | wc -l) >= 2))
}

no_escape_without_a_capable_terminal() {
  with_score_file
  start_recorded_game "$1"
  play_guess_and_leave
  grep -q -a -F "       Kalvoren 0.1b" "$case_dir/output" || fail "the title was not written"
  if grep -q $'\x1b' "$case_dir/output"; then
    fail "escape bytes in the output:" "$(LC_ALL=C grep -o -a $'\x1b[^a-zA-Z]*[a-zA-Z]' "$case_dir/output" | cat -v | sort | uniq -c | head)"
  fi
  expect_terminal_restored
}

# SGR parameters that set a colour: 30-38 and 40-48 (39 and 49 are the
# terminal's own colours, 38 and 48 take more), 90-97 and 100-107.
colour_parameters() {
  grep -o -a $'\x1b\\[[0-9;:]*m' "$case_dir/output" | tr -d '\033[m' | tr ';:' '\n\n' |
    grep -E '^(3[0-8]|4[0-8]|9[0-7]|10[0-7])$' | sort -u | tr '\n' ' '
}

no_colour_with_no_color() {
  with_score_file
  start_recorded_game "export NO_COLOR=1"
  play_guess_and_leave
  [[ -z "$(colour_parameters)" ]] || fail "colours sent with NO_COLOR set: SGR $(colour_parameters)"
  expect_terminal_restored
}

run_case "TERM=dumb: line mode, no escape byte" no_escape_without_a_capable_terminal "export TERM=dumb"
run_case "TERM unset: line mode, no escape byte" no_escape_without_a_capable_terminal "unset TERM"
run_case "TERM empty: line mode, no escape byte" no_escape_without_a_capable_terminal "export TERM="
run_case "NO_COLOR=1: no colour sent, the farewell box keeps its frame" no_colour_with_no_color
finish
