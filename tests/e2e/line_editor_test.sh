#!/usr/bin/env bash
# Typing and editing a line at the prompt in a terminal, and what the game
# answers to a finished line.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Each step: keys to press (tmux names; "type:" types a text without blanks)
# and the prompt row the screen must show afterwards.
edits_the_typed_line() {
  with_score_file
  start_game
  wait_for_prompt
  local steps=(
    "type:-abc|-> -abc"
    "Left Left BSpace|-> -bc"
    "Home type:z|-> zbc"
    "End type:d|-> zbcd"
    "Home IC type:-|-> -zbcd"
    "C-u|->"
    "type:-abcdef Home Right C-e|-> -"
    "type:ab Left Left BSpace|-> ab"
    "End BSpace BSpace type:x|-> x"
    "Right type:y|-> x y"
    "Escape|->"
    "type:-a C-i type:b|-> -a      b"
    "Home BSpace|-> a      b"
    "C-u type:ab.cd.ef C-Left C-Left type:X|-> ab.Xd.ef"
    "C-Right type:Y|-> ab.Xd.Yf"
    "Home DC DC|-> .Xd.Yf"
    "C-Right C-End|-> ."
    "End DC type:z|-> .z"
  )
  local step keys expected key
  for step in "${steps[@]}"; do
    keys="${step%%|*}"
    expected="${step#*|}"
    for key in $keys; do
      if [[ $key == type:* ]]; then
        type_text "${key#type:}"
      else
        press "$key"
      fi
    done
    wait_for_last_row "$expected"
  done
}

answers_finished_lines() {
  with_score_file
  start_game
  wait_for_prompt
  enter_line "-abc"
  wait_for_text "Not a valid input"
  wait_for_prompt
  wait_until "the answer below the line" rows_end_with "-> -abc" "Not a valid input" "->"

  enter_line "-abcdefghij"
  wait_until "a feedback line after the guess" feedback_after "-> -abcdefghij"

  # The right length without a leading minus is ignored silently.
  enter_line "xabcdefghij"
  wait_until "the next prompt after the ignored line" rows_end_with "-> xabcdefghij" "->"

  # A line with a comma is typed again after "Redo from start".
  enter_line "a,b"
  wait_until "the redo answer" rows_end_with "-> a,b" "" "Redo from start" "->"
}

# The row after the typed guess is ten feedback glyphs in their order, and the
# prompt follows.
feedback_after() {
  local rows
  mapfile -t rows < <(screen_tail 3)
  [[ ${#rows[@]} == 3 && ${rows[0]} == "$1" && ${rows[2]} == "->" ]] || return 1
  [[ ${rows[1]} =~ ^√*∞*∙*$ && ${#rows[1]} == 10 ]] ||
    fail "'${rows[1]}' is not a feedback line of ten glyphs"
}

run_case "editing keys change the typed line in place" edits_the_typed_line
run_case "wrong length, feedback, ignored line, redo" answers_finished_lines
finish
