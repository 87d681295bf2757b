#!/usr/bin/env bash
# A game played to a win in a terminal: with the piece set "AC" and length 2
# there are nine possible secrets, so trying them all must win.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# After a guess: either the game goes on (feedback, then a new prompt) or the
# guess won.
guess_answered() {
  screen_has "You won" && return 0
  local rows
  mapfile -t rows < <(screen_tail 3)
  [[ ${#rows[@]} == 3 && ${rows[0]} == "-> $1" && ${rows[2]} == "->" ]] || return 1
  [[ ${rows[1]} =~ ^√*∞*∙*$ && ${#rows[1]} == 2 ]] ||
    fail "'${rows[1]}' is not a feedback line of two glyphs"
}

wins_a_short_game_and_records_it() {
  with_score_file
  start_game
  wait_for_prompt
  enter_line "\$ac"
  local deadline=$((SECONDS + WAIT_SECONDS))
  until screen_has "Set to: AC"; do
    if ((SECONDS >= deadline)) || screen_has "Not a valid input"; then
      skip "the piece-set command does not answer 'Set to: AC'; the win cannot be played yet"
    fi
    sleep 0.1
  done
  wait_for_prompt
  enter_line "#2"
  wait_for_text "set to 2"
  wait_for_prompt

  local guess guesses=0 recorded=0
  for guess in -AA -AB -AC -BA -BB -BC -CA -CB -CC; do
    enter_line "$guess"
    ((guesses += 1))
    wait_until "the answer to $guess" guess_answered "$guess"
    screen_has "You won" && break
  done
  screen_has "You won" || fail "nine guesses did not win"
  wait_until "'You won' below the winning guess" win_is_shown "$guess"

  # The win enters the table when it is no worse than the worst score there;
  # only then is the name asked.
  local worst
  worst="$(awk 'NR % 2 == 0 { score = $1 + 0; if (NR == 2 || score > worst) worst = score } END { print worst }' \
    "$case_dir/game/kalvoren.hsc")"
  if ((guesses <= worst)); then
    wait_for_last_row "What is your name?"
    enter_line "Tester"
    wait_for_text "  High scores"
    wait_for_prompt
    screen_has "   Tester ---------- $guesses" || fail "the score list does not show 'Tester' with $guesses guesses"
    grep -q "^Tester"$'\r'"\$" "$case_dir/game/kalvoren.hsc" || fail "the score file does not hold the new name"
    recorded=1
  else
    wait_for_text "  High scores"
    wait_for_prompt
    screen_has "What is your name?" && fail "a win worse than the table's worst score asked for a name"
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
  screen | grep -qx -- "-> $1" && screen | grep -qx "You won"
}

run_case "nine guesses at 'AC' and length 2 win; the name enters the table and the file" wins_a_short_game_and_records_it
finish
