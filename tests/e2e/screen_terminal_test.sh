#!/usr/bin/env bash
# The game in GNU screen, a second real terminal beside tmux: the keys as
# screen's terminal sends them are decoded, and the screen it draws reads
# right in screen's window.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/screen_lib.sh"

if ! screen_is_installed; then
  echo "skipped - GNU screen (Debian package 'screen') or script (util-linux) is not installed; no case ran"
  echo "0 passed, 0 failed, 1 skipped"
  exit 77
fi

shows_title_keys_and_prompt() {
  with_score_file
  start_game
  wait_for_prompt
  [[ "$(cat "$case_dir/size")" == "25 80" ]] || fail "the window is $(cat "$case_dir/size") (rows columns), expected 25 80"
  expect_startup_screen
  local cursor
  cursor="$(cursor_position)"
  [[ $cursor == "4 17" ]] || fail "cursor at '$cursor' (column, row from 1), expected '4 17'"
}

# Each step: keys to press (names from screen_lib.sh; anything else is typed
# as it stands) and the prompt row the window must show afterwards.
edits_with_screens_key_sequences() {
  with_score_file
  start_game
  wait_for_prompt
  local steps=(
    "-abc|-> -abc"
    "Left Left-app BSpace|-> -bc"
    "Home z|-> zbc"
    "End d|-> zbcd"
    "Home IC -|-> -zbcd"
    "IC Right-app Right DC|-> -zbd"
    "Escape|->"
    "ab C-h x|-> ax"
    "C-u ab.cd.ef C-Left C-Left X|-> ab.Xd.ef"
    "C-Left-old Y|-> ab.Yd.ef"
    "End C-Left-ss3 C-Left-rxvt Z|-> ab.Zd.ef"
    "C-Right Q|-> ab.Zd.Qf"
    "Home C-Right-old W|-> ab.Wd.Qf"
    "C-u -xyz Left-app Left-app|-> -xyz"
  )
  local step expected
  for step in "${steps[@]}"; do
    expected="${step#*|}"
    press ${step%%|*}
    wait_for_last_row "$expected"
  done
  # The cursor stands before "y"; the line as sent ends at the line's end.
  [[ "$(cursor_position)" == "6 17" ]] || fail "cursor at '$(cursor_position)', expected '6 17'"
  press Enter
  wait_until "the answer to the edited line" rows_end_with "-> -xyz" "Not a valid input" "->"
}

# F1 and F5 are silent; Up beeps and changes nothing; both leave the line and
# the cursor as they were.
silent_and_refused_keys() {
  with_score_file
  start_game
  wait_for_prompt
  type_text "-ab"
  wait_for_last_row "-> -ab"
  local bells
  bells="$(bell_count)"
  press_then_mark c F1 F5 Left
  wait_for_last_row "-> -ac"
  (($(bell_count) == bells)) || fail "F1 or F5 rang the bell"
  press_then_mark d Up Up-app
  wait_for_last_row "-> -acd"
  (($(bell_count) == bells + 2)) || fail "Up rang $(($(bell_count) - bells)) bells, expected 2"
  [[ "$(cursor_position)" == "8 17" ]] || fail "cursor at '$(cursor_position)', expected '8 17'"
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

guess_gets_feedback_glyphs() {
  with_score_file
  start_game
  wait_for_prompt
  enter_line "-abcdefghij"
  wait_until "a feedback line after the guess" feedback_after "-> -abcdefghij"
  enter_line "-ZZZZZZZZZZ"
  wait_until "a feedback line after the second guess" feedback_after "-> -ZZZZZZZZZZ"
}

# With the piece set "AC" and length 2 there are nine secrets: trying them
# all wins.
wins_by_trying_every_secret() {
  with_score_file
  start_game
  wait_for_prompt
  win_by_trying_every_secret
  # The name is asked only when the win is no worse than the table's worst.
  record_win_as "Screen" || true
  enter_line "&exit"
  wait_for_end
  expect_status 0
}

exit_shows_the_box_and_restores() {
  with_score_file
  start_game
  wait_for_prompt
  enter_line "&exit"
  wait_for_end
  expect_status 0
  local frame_row rows i row
  frame_row="$(printf '▓%.0s' {1..80})"
  mapfile -t rows < <(screen)
  # Rows 12 to 24 of the window hold the box; row 25 stays blank.
  [[ ${rows[10]} == "-> &exit" ]] || fail "the row above the box is '${rows[10]}'"
  [[ ${rows[11]} == "$frame_row" && ${rows[23]} == "$frame_row" ]] ||
    fail "the box's top or bottom row is not a full frame: '${rows[11]}' '${rows[23]}'"
  for ((i = 12; i < 23; i++)); do
    row="${rows[i]}"
    [[ ${#row} == 80 && $row == ▓*▓ ]] || fail "box row $((i - 10)) is not framed to 80 columns: '$row'"
  done
  grep -q 'Kalvoren' <<<"${rows[13]}" || fail "the first text row does not name Kalvoren"
  [[ -z ${rows[24]:-} ]] || fail "row 25 is not blank: '${rows[24]}'"
  expect_terminal_restored
}

break_key_ends_with_status_0() {
  with_score_file
  start_game
  wait_for_prompt
  type_text "-ab"
  press Left
  wait_for_last_row "-> -ab"
  press C-c
  wait_until "the break report" rows_end_with "-> -ab*Break*" "Hit any key to return to system"
  press_keys_until_end
  expect_status 0
  rows_end_with "-> -ab*Break*" "Hit any key to return to system" || fail "something was written after the wait"
  expect_terminal_restored
}

run_case "start-up screen in an 80 x 25 window: title, shortcut keys, prompt, cursor" shows_title_keys_and_prompt
run_case "editing with screen's key sequences, then Enter" edits_with_screens_key_sequences
run_case "F1 and F5 are silent, Up beeps and changes nothing" silent_and_refused_keys
run_case "a guess gets ten feedback glyphs" guess_gets_feedback_glyphs
run_case "\$ac, #2, then every secret in turn wins" wins_by_trying_every_secret
run_case "&exit: the farewell box, status 0, terminal restored" exit_shows_the_box_and_restores
run_case "Ctrl+C: *Break*, a key, status 0, terminal restored" break_key_ends_with_status_0
finish
