#!/usr/bin/env bash
# Started low in a terminal taller than 25 rows, the game makes room for its
# area by scrolling the whole terminal: the shell's lines go into the
# scrollback in order, none lost, and the area sits at the bottom.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The pane's scrollback and screen, oldest row first.
pane_history() {
  tmx capture-pane -p -S - -t game | sed 's/ *$//'
}

# All 30 shell lines in the pane's history, once each and in order; with
# "together", also on consecutive rows, nothing between them.
expect_shell_lines_kept() {
  local numbered
  numbered="$(pane_history | grep -n '^shell line ' || true)"
  [[ "$(cut -d: -f2 <<<"$numbered")" == "$(for i in $(seq 1 30); do printf 'shell line %02d\n' "$i"; done)" ]] ||
    fail "$1: the shell's lines in the history, with their places:"$'\n'"$(sed 's/^/    > /' <<<"$numbered")"
  [[ ${2:-} == together ]] || return 0
  local first last
  first="$(head -n 1 <<<"$numbered" | cut -d: -f1)"
  last="$(tail -n 1 <<<"$numbered" | cut -d: -f1)"
  ((last - first == 29)) ||
    fail "$1: rows between the shell's lines in the history:"$'\n'"$(sed 's/^/    > /' <<<"$numbered")"
}

keeps_every_shell_line() {
  with_score_file
  PANE_SIZE="80 40" start_game "for i in \$(seq 1 30); do printf 'shell line %02d\\n' \"\$i\"; done"
  wait_for_prompt
  expect_shell_lines_kept "after start-up" together
  # The area is the bottom 25 rows, output beginning on its first, with the
  # last 15 shell lines above it.
  local expected
  expected="$(for i in $(seq 16 30); do printf 'shell line %02d\n' "$i"; done; startup_rows)"
  [[ "$(screen)" == "$expected" ]] || fail "the pane is not the last shell lines and the start-up screen"
  [[ "$(pane_history | sed -n '/^shell line 30$/{n;p;n;p}')" == $'\n       Kalvoren 0.1b' ]] ||
    fail "the game's first rows do not follow the shell's last line"

  # Scrolling inside the area leaves the rows above it alone (tmux keeps the
  # rows scrolled out of the area in its history, after the first 15).
  enter_line "!help"
  wait_for_text "For scoreing points a smaller number is better than a large number."
  wait_for_prompt
  [[ "$(screen | head -n 15)" == "$(for i in $(seq 16 30); do printf 'shell line %02d\n' "$i"; done)" ]] ||
    fail "scrolling the area moved the shell lines above it"
  expect_shell_lines_kept "after the area scrolled"
  enter_line "&exit"
  wait_for_end
  expect_status 0
  expect_terminal_restored_in 39
}

run_case "an 80 x 40 pane after 30 shell lines keeps them all, in order" keeps_every_shell_line
finish
