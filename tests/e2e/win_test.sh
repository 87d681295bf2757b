#!/usr/bin/env bash
# A game played to a win in a terminal: with the piece set "AC" and length 2
# there are nine possible secrets, so trying them all must win.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

wins_a_short_game_and_records_it() {
  with_score_file
  start_game
  wait_for_prompt
  local recorded=0
  win_by_trying_every_secret
  wait_until "'You won' below the winning guess" win_is_shown "$winning_guess"

  # The win enters the table when it is no worse than the worst score there;
  # only then is the name asked. The glyphs of codes 10, 13 and 26 would end
  # the name's line or the file: they are refused.
  if record_win_as "Te◙st♪er→" "Tester"; then
    grep -q "^Tester"$'\r'"\$" "$case_dir/game/kalvoren.hsc" || fail "the score file does not hold the new name"
    recorded=1
  fi

  # The next prompt belongs to a new game; it can still be left as usual.
  enter_line "&exit"
  wait_for_end
  expect_status 0

  # A new run reads the name back from the file.
  if ((recorded)); then
    tmx kill-session -t game
    rm -f "$case_dir/status" "$case_dir/pid"
    start_game
    wait_for_prompt
    enter_line "!scores"
    wait_for_text "  High scores"
    wait_for_prompt
    screen_has "   Tester ---------- $guesses" || fail "after a restart '!scores' does not show 'Tester'"
    enter_line "&exit"
    wait_for_end
    expect_status 0
  fi
}

win_is_shown() {
  screen | grep -x -- "-> $1" >/dev/null && screen | grep -x "You won" >/dev/null
}

run_case "nine guesses at 'AC' and length 2 win; the name enters the table and the file" wins_a_short_game_and_records_it
finish
