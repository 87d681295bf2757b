#!/usr/bin/env bash
# kalvoren.exe in wine's console inside an 80 x 25 tmux pane, against the
# Linux program ($KALVOREN) in the same pane for the same keys: the rows and
# their colours, the console put back at every way out. wine's console takes
# Home and End as ESC [ H and ESC [ F only, which is what is sent for them.
source "$KALVOREN_SOURCE_DIR/tests/e2e/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
: "${KALVOREN_EXE:?KALVOREN_EXE must name the Windows program}"
[[ -x $KALVOREN ]] || { echo "no Linux program at $KALVOREN to compare with" >&2; exit 77; }
linux_program="$KALVOREN"

# Starts the game of `side` (linux or windows) in a fresh pane of its own.
start_side() {
  side="$1"
  if [[ -n ${socket:-} ]]; then
    tmx kill-server 2>/dev/null
  fi
  socket="$case_dir/tmux-$side"
  rm -f "$case_dir/status" "$case_dir/pid"
  rm -rf "$case_dir/game" && mkdir -p "$case_dir/game"
  with_score_file
  if [[ $side == windows ]]; then
    KALVOREN="$KALVOREN_EXE" LAUNCHER="$(printf '%q' "$WINE")" start_game "export TERM=tmux-256color"
  else
    KALVOREN="$linux_program" LAUNCHER="" start_game "export TERM=tmux-256color"
  fi
  wait_for_prompt
}

# The keys of the player's story; named keys as tmux names them, Home and
# End as wine's console understands them.
press_key() {
  case $1 in
    Home) [[ $side == windows ]] && tmx send-keys -t game -l $'\e[H' || press Home ;;
    End) [[ $side == windows ]] && tmx send-keys -t game -l $'\e[F' || press End ;;
    *) press "$1" ;;
  esac
}

# The pane with its colours, light grey as the terminal's own foreground:
# wine's console writes colour 7 as the default, the Linux program as 37
# where the background is not the default; the default background is
# written out by one and left implicit by the other.
shown() {
  tmx capture-pane -p -e -t game |
    sed -e 's/\x1b\[37m//g' -e 's/\x1b\[39m//g' -e 's/\x1b\[49m//g' -e 's/ *$//'
}

# Keeps the screen under `name` for the comparison.
keep() {
  sleep 0.3
  shown >"$case_dir/$side-$1"
}

# One story: a wrong guess edited with the editor's keys and a letter
# outside ASCII; the list; the farewell box.
story() {
  keep start
  type_text "-abc"
  press_key Home
  type_text "x"
  press_key End
  press_key Left
  press_key Insert
  type_text "yz"
  press_key Home
  press_key Delete
  press_key C-Right
  type_text "é"
  press_key C-Left
  press_key Tab
  press_key F1
  press_key End
  type_text "qé"
  press Enter
  wait_for_text "Not a valid input"
  wait_for_prompt
  keep wrong-guess
  enter_line "!scores"
  wait_for_text "  High scores"
  wait_for_prompt
  keep list
  enter_line "&exit"
  wait_for_end
  expect_status 0
  expect_terminal_restored
  keep farewell
}

same_rows_as_linux() {
  start_wine || skip "wine cannot start here"
  start_side linux
  story
  start_side windows
  story
  local name
  for name in start wrong-guess list farewell; do
    diff "$case_dir/linux-$name" "$case_dir/windows-$name" >"$case_dir/diff" ||
      fail "the screen '$name' differs from Linux's: $(cat -v "$case_dir/diff")"
  done
  # The box in light grey on blue, glyph 178 its frame.
  grep -q $'^\e\\[44m▓▓▓▓' "$case_dir/windows-farewell" || fail "the farewell box is not on blue: $(cat -v "$case_dir/windows-farewell")"
}

wins_and_records_the_name() {
  start_wine || skip "wine cannot start here"
  start_side windows
  win_by_trying_every_secret
  wait_for_last_row "What is your name?"
  enter_line "Wine"
  wait_for_text "  High scores"
  wait_for_prompt
  screen_has "   Wine ---------- $guesses" || fail "the list does not show 'Wine' with $guesses guesses"
  grep -q "^Wine"$'\r'"\$" "$case_dir/game/kalvoren.hsc" || fail "the score file does not hold the name"
  enter_line "&exit"
  wait_for_end
  expect_status 0
  expect_terminal_restored
}

# The break (Ctrl+C): the stop report and a key, then the console as before;
# the same rows as on Linux.
break_restores() {
  start_wine || skip "wine cannot start here"
  for side in linux windows; do
    start_side $side
    type_text "-ab"
    press C-c
    wait_for_text "Hit any key"
    press_keys_until_end
    expect_terminal_restored
    keep after-break
  done
  diff "$case_dir/linux-after-break" "$case_dir/windows-after-break" >"$case_dir/diff" ||
    fail "after the break the screen differs from Linux's: $(cat -v "$case_dir/diff")"
}

# A kill ends wine's program at once, with no code of the game's: wine's
# console puts the terminal back, and the shell's next output is in its own
# colours.
kill_restores() {
  start_wine || skip "wine cannot start here"
  start_side windows
  enter_line "!scores"
  wait_for_text "  High scores"
  wait_for_prompt
  kill "$(program_pid)"
  wait_for_end
  expect_terminal_restored
  tmx send-keys -t game -l "echo after"
  [[ "$(tmx capture-pane -p -e -t game | tail -n 25)" != *$'\e[4'[0-7]m*after* ]] || fail "the console's colours were left behind"
}

run_case "the same rows and colours as Linux in tmux for the same keys" same_rows_as_linux
run_case "a win with a name in the list and the file" wins_and_records_the_name
run_case "the break: the same rows as on Linux, the console restored" break_restores
run_case "a kill: the console restored" kill_restores
finish
