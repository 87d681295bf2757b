#!/usr/bin/env bash
# Job control from an interactive shell: the game stopped from outside gives
# the shell its terminal back as it was, and `fg` brings the game back whole
# and playable. The shell is `bash -i` in the pane: it runs the game as a job
# of its own with the stop signals at their defaults (a pane's own command
# starts with SIGTTIN and SIGTTOU ignored, and a `bash -c` pane leaves the
# game where the kernel discards stop signals).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# An interactive shell in the pane; `kalvoren` on its PATH is the program.
start_shell() {
  with_score_file
  mkdir -p "$case_dir/bin"
  ln -s "$KALVOREN" "$case_dir/bin/kalvoren"
  cat >"$case_dir/bashrc" <<EOF
PS1='shell\$ '
unset PROMPT_COMMAND
HISTFILE=/dev/null
PATH="$case_dir/bin:\$PATH"
cd "$case_dir/game"
EOF
  start_pane "exec bash --noprofile --rcfile $case_dir/bashrc -i"
  wait_for_last_row "shell\$"
}

# Types a command line into the shell and waits until `file` exists.
shell_writes() {
  enter_line "$1"
  wait_until "the shell to write $2" test -s "$case_dir/$2"
}

# The game's process: the shell's only child.
game_pid() {
  ps -o pid= --ppid "$(tmx display-message -p -t game '#{pane_pid}')" | tr -d ' '
}

# A stop signal the shell's job control leaves at its default disposition is
# not in the process's mask of ignored signals.
expect_default_stop_signals() {
  local ignored
  ignored="$(awk '/^SigIgn:/ { print $2 }' "/proc/$1/status")"
  local signal
  for signal in TSTP TTIN TTOU; do
    local number
    number="$(kill -l "$signal")"
    (((16#$ignored >> (number - 1)) & 1)) &&
      fail "the game runs with SIG$signal ignored: the harness cannot test job control"
  done
  return 0
}

process_state() {
  awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null
}

# The state of the pane's terminal beyond its settings: cursor shown, no
# scroll region.
expect_shell_terminal() {
  expect_cursor_shown_without_region "$1"
  local cursor prompt
  read -ra cursor <<<"$(pane_cursor)"
  prompt="$(screen_row_with_colours "$((cursor[1] + 1))")"
  [[ $prompt == 'shell$'* ]] || fail "$1: the shell's prompt is drawn in colours: $(printf '%q' "$prompt")"
}

# The pane is the start-up screen with `line` typed at the prompt, nothing
# else on it.
pane_is_startup_with() {
  [[ "$(screen)" == "$(startup_rows | sed '$d'; echo "-> $1")" ]]
}

# "&exit" from the shell's job: status 0 and the shell's own settings back.
exit_to_the_shell() {
  enter_line "&exit"
  wait_for_last_row "shell\$"
  shell_writes "echo \$? >../status; stty -g >../stty-after" stty-after
  expect_status 0
  [[ "$(cat "$case_dir/stty-after")" == "$(cat "$case_dir/stty-shell")" ]] ||
    fail "terminal settings after the end: $(cat "$case_dir/stty-after"), the shell's: $(cat "$case_dir/stty-shell")"
}

suspend_and_fg_restore_and_resume() {
  start_shell
  shell_writes "stty -g >../stty-shell" stty-shell
  # The game starts on the top row of a cleared pane, so its whole screen is
  # known.
  enter_line "printf '\\033[H\\033[2J'; kalvoren"
  wait_for_prompt
  local pid
  pid="$(game_pid)"
  [[ -n $pid ]] || fail "no game process under the shell"
  expect_default_stop_signals "$pid"

  # Ctrl+Z typed by the player is a character, not a stop.
  type_text "-ab"
  press C-z
  wait_until "Ctrl+Z shown as its glyph" pane_is_startup_with "-ab→"

  kill -TSTP "$pid"
  wait_for_text "Stopped"
  wait_for_last_row "shell\$"
  [[ "$(process_state "$pid")" == T ]] || fail "the game is not stopped after SIGTSTP"
  shell_writes "stty -g >../stty-stopped" stty-stopped
  [[ "$(cat "$case_dir/stty-stopped")" == "$(cat "$case_dir/stty-shell")" ]] ||
    fail "terminal settings while stopped: $(cat "$case_dir/stty-stopped"), the shell's: $(cat "$case_dir/stty-shell")"
  expect_shell_terminal "while the game is stopped"

  enter_line "fg"
  wait_until "the game's screen drawn again whole after fg" pane_is_startup_with "-ab→"
  # Editing keys act at once, in raw mode: no echo, no Enter needed.
  press BSpace Home Right
  type_text "x"
  wait_until "the edited line" pane_is_startup_with "-xb"
  press C-u
  type_text "${kMissingGuess:0:5}x${kMissingGuess:5:1}"
  press Left BSpace End
  type_text "${kMissingGuess:6}"
  wait_until "the edited guess" pane_is_startup_with "$kMissingGuess"
  press Enter
  wait_until "the feedback to $kMissingGuess" rows_end_with "-> $kMissingGuess" "$kMissingFeedback" "->"

  exit_to_the_shell
  expect_shell_terminal "after the end"
}

# The game's own restore, seen before any shell mends the terminal (bash
# puts back its own settings when a job stops): a launcher that runs the
# game as a job and records the settings the moment it stops.
stop_restores_the_settings_itself() {
  require_python
  with_score_file
  LAUNCHER="/usr/bin/python3 $e2e_dir/job_launcher.py $case_dir" start_game
  wait_for_prompt
  type_text "-ab"
  wait_until "the typed line" pane_is_startup_with "-ab"
  wait_until "the game's process id" test -s "$case_dir/game-pid"
  kill -TSTP "$(cat "$case_dir/game-pid")"
  wait_until "the settings recorded at the stop" test -s "$case_dir/stopped"
  [[ "$(cat "$case_dir/stopped")" == "$(cat "$case_dir/stty-before")" ]] ||
    fail "terminal settings while stopped: $(cat "$case_dir/stopped"), before the game: $(cat "$case_dir/stty-before")"
  wait_for_text "[stopped]"
  expect_cursor_shown_without_region "while the game is stopped"
  local row
  row="$(screen_row_with_colours "$(screen | grep -nF '[stopped]' | cut -d: -f1)")"
  [[ $row == '[stopped]'* ]] || fail "text written while the game is stopped gets its colours: $(printf '%q' "$row")"

  touch "$case_dir/continue"
  wait_until "the game's screen drawn again whole after SIGCONT" pane_is_startup_with "-ab"
  press BSpace BSpace
  type_text "${kMissingGuess:1}"
  wait_until "the edited guess" pane_is_startup_with "$kMissingGuess"
  press Enter
  wait_until "the feedback to $kMissingGuess" rows_end_with "-> $kMissingGuess" "$kMissingFeedback" "->"
  enter_line "&exit"
  wait_for_end
  expect_status 0
  expect_terminal_restored
}

# Started with `&`, the game leaves the terminal to the shell until `fg`.
started_in_the_background_waits_for_fg() {
  start_shell
  shell_writes "stty -g >../stty-shell" stty-shell
  enter_line "printf '\\033[H\\033[2J'; kalvoren &"
  wait_for_last_row "shell\$"
  local pid
  pid="$(game_pid)"
  [[ -n $pid ]] || fail "no game process under the shell"
  # Whatever the game would write or change comes in its first moments; give
  # it a second and look that nothing came.
  sleep 1
  screen_has "Kalvoren" && fail "the game wrote to the terminal from the background"
  shell_writes "stty -g >../stty-background" stty-background
  [[ "$(cat "$case_dir/stty-background")" == "$(cat "$case_dir/stty-shell")" ]] ||
    fail "terminal settings changed by the game in the background: $(cat "$case_dir/stty-background")"

  enter_line "fg"
  wait_for_prompt
  [[ "$(screen_tail 17)" == "$(startup_rows)" ]] || fail "the start-up screen is not whole after fg"
  enter_line "$kMissingGuess"
  wait_until "the feedback to $kMissingGuess" rows_end_with "-> $kMissingGuess" "$kMissingFeedback" "->"
  exit_to_the_shell
}

run_case "SIGTSTP gives the shell its terminal; fg redraws and plays on" suspend_and_fg_restore_and_resume
run_case "stopped, the game has put back the terminal's settings itself" stop_restores_the_settings_itself
run_case "started in the background, the game waits for fg" started_in_the_background_waits_for_fg
finish
