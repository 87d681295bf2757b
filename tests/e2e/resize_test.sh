#!/usr/bin/env bash
# The terminal changes size while a game runs and a line is half typed. The
# program keeps its 80 x 25 screen and shows it again whole after every
# change: at 80 x 24 or more as the area, smaller line by line; and the line
# being typed comes back with its cursor where it was.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Everything the program has written, one entry per row; the last entry is the
# row of the prompt. The program's screen shows the last 24 of them on rows 1
# to 24 (row 25 stays blank), because the game starts on the top row of a
# fresh pane and every row it writes is shorter than 80 columns.
transcript=()

# Rows 1 to 25 of the program's screen.
model_rows() {
  local count=${#transcript[@]} first=0 row
  ((count > 24)) && first=$((count - 24))
  for ((row = first; row < first + 25; row++)); do
    if ((row < count)); then echo "${transcript[row]}"; else echo ""; fi
  done
}

# The pane of `columns` x `rows` shows the area on its top rows: the
# program's screen, then blank rows; and the cursor stands at `position` of
# the line being typed (if given).
pane_shows_area() {
  local rows="$1" position="${2:-}"
  [[ "$(tmx display-message -p -t game '#{pane_height}')" == "$rows" ]] || return 1
  # Blank rows at the end of both are dropped: the rows below the area are
  # blank too.
  [[ "$(screen)" == "$(model_rows | head -n "$rows")" ]] || return 1
  [[ -n $position ]] || return 0
  local prompt_row=${#transcript[@]}
  ((prompt_row > 24)) && prompt_row=24
  [[ "$(pane_cursor)" == "$((3 + position)) $((prompt_row - 1))" ]]
}

# In line mode the typed line stands on the cursor's row with nothing below
# it, and the cursor is at `position` of it.
pane_shows_line() {
  local line="$1" position="$2" row
  row="$(screen | awk '$0 != "" { last = NR } END { print last }')"
  [[ "$(screen_row "$row")" == "$line" ]] || return 1
  [[ "$(pane_cursor)" == "$((3 + position)) $((row - 1))" ]]
}

# A guess typed and answered with its feedback; the transcript follows.
guess_gets_feedback() {
  wait_until "the feedback to $kMissingGuess" rows_end_with "-> $kMissingGuess" "$kMissingFeedback" "->"
  unset 'transcript[-1]'
  transcript+=("-> $kMissingGuess" "$kMissingFeedback" "->")
}

expect_area() {
  if ! wait_until_quietly pane_shows_area "$@"; then
    fail "the pane is not the program's screen at $(tmx display-message -p -t game '#{pane_width} x #{pane_height}')," \
      "cursor $(pane_cursor) (from 0); expected rows:"$'\n'"$(model_rows | sed 's/^/    > /')"
  fi
}

# Like wait_until, but returns 1 on timeout so the caller can say more.
wait_until_quietly() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# 80 x 25 -> 100 x 30 -> 80 x 24 -> 60 x 20 -> 80 x 25, each change made with
# "-01234567" typed and the cursor moved back onto the "6"; after each the line
# is finished with End and "89" and gets its feedback.
keeps_the_screen_through_every_size() {
  with_score_file
  start_game
  wait_for_prompt
  mapfile -t transcript < <(startup_rows)
  enter_line "$kMissingGuess"
  guess_gets_feedback

  local size columns rows half="-01234567"
  for size in "100 30" "80 24" "60 20" "80 25"; do
    read -r columns rows <<<"$size"
    type_text "$half"
    press Left Left
    transcript[-1]="-> $half"
    wait_until "the half line" pane_shows_line "-> $half" 7
    resize_pane "$columns" "$rows"
    if ((columns >= 80 && rows >= 24)); then
      expect_area "$rows" 7
    else
      wait_until "the typed line alone on the cursor's row in line mode at $size" pane_shows_line "-> $half" 7
    fi
    press End
    type_text "89"
    press Enter
    guess_gets_feedback
    if ((columns >= 80 && rows >= 24)); then
      expect_area "$rows" 0
    fi
  done

  enter_line "&exit"
  wait_for_end
  expect_status 0
  expect_terminal_restored
}

# A line of 120 characters, two rows of the area, typed with the cursor inside
# it once the area has scrolled, goes through every size with a key typed
# after each change; then, at the empty prompt, the game goes to a larger
# size (the terminal brings rows back from its history) and from there into
# line mode: the rows stand as they were, with no blank row among them, and a
# guess there shows its feedback.
keeps_line_mode_whole_after_resizes_of_a_long_line() {
  with_score_file
  start_game
  wait_for_prompt
  local guess
  for guess in {1..8}; do
    enter_line "$kMissingGuess"
    wait_until "the feedback to guess $guess" rows_end_with "-> $kMissingGuess" "$kMissingFeedback" "->"
  done
  local long size columns rows
  long="$(printf 'x%.0s' {1..120})"
  type_text "$long"
  press Home
  local step
  for step in {1..40}; do press Right; done
  for size in "100 30" "80 24" "60 20" "80 25"; do
    read -r columns rows <<<"$size"
    resize_pane "$columns" "$rows"
    type_text "k"
  done
  press End Enter
  wait_for_text "Not a valid input"
  wait_for_prompt
  enter_line "$kMissingGuess"
  wait_until "the feedback at 80 x 25" rows_end_with "-> $kMissingGuess" "$kMissingFeedback" "->"
  resize_pane 100 30
  enter_line "$kMissingGuess"
  wait_until "the feedback at 100 x 30" rows_end_with "$kMissingFeedback" "-> $kMissingGuess" "$kMissingFeedback" "->"
  resize_pane 60 20
  enter_line "$kMissingGuess"
  wait_until "the feedback in line mode" rows_end_with "Not a valid input" \
    "-> $kMissingGuess" "$kMissingFeedback" "-> $kMissingGuess" "$kMissingFeedback" "-> $kMissingGuess" "$kMissingFeedback" "->"
  enter_line "&exit"
  wait_for_end
  expect_status 0
  expect_terminal_restored_in 19
}

# The break's "Hit any key" waits through resizes, drawn again each time,
# and a key still ends it. Guesses first fill the area, so that rows have
# scrolled out of it into tmux's history, which tmux brings back into a
# taller pane.
keeps_the_break_report_through_resizes() {
  with_score_file
  start_game
  wait_for_prompt
  mapfile -t transcript < <(startup_rows)
  local guess
  for guess in 1 2 3 4 5; do
    enter_line "$kMissingGuess"
    guess_gets_feedback
  done
  type_text "-ab"
  wait_for_last_row "-> -ab"
  press C-c
  wait_for_last_row "Hit any key to return to system"
  transcript[-1]="-> -ab*Break*"
  transcript+=("Hit any key to return to system")
  local size columns rows
  for size in "100 30" "80 24" "80 25"; do
    read -r columns rows <<<"$size"
    resize_pane "$columns" "$rows"
    expect_area "$rows"
  done
  press_keys_until_end
  expect_status 0
  expect_terminal_restored
}

run_case "resized mid-game and mid-line: 80x25, 100x30, 80x24, 60x20, 80x25" keeps_the_screen_through_every_size
run_case "a long line through every size, then line mode from a larger size" keeps_line_mode_whole_after_resizes_of_a_long_line
run_case "resized while the break waits for a key" keeps_the_break_report_through_resizes
finish
