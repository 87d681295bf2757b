# Shared helpers of the whole-program tests; sourced by tests/e2e/*_test.sh.
#
# The program runs in a private tmux server in an 80 x 25 pane (a case may ask
# for another size), started from a small wrapper shell that records the
# pane's terminal settings before and after the run and the exit status, then
# keeps the pane open so the final screen can still be read. Every case gets a fresh directory and a fresh
# server; both are removed on exit.
#
# A test file defines one function per case and ends with
#   run_case "what it shows" case_function ...
#   finish
# A case fails by calling `fail`; `skip` marks a case that cannot run here.

set -uo pipefail
export LC_ALL=C.UTF-8
unset TMUX

: "${KALVOREN:?KALVOREN must name the program to test}"
: "${KALVOREN_SOURCE_DIR:?KALVOREN_SOURCE_DIR must name the source tree}"

# This folder, for the helper programs beside the scripts.
e2e_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Generous: a sanitizer build on a busy two-core machine starts slowly.
WAIT_SECONDS=${WAIT_SECONDS:-30}

e2e_root="$(mktemp -d "${TMPDIR:-/tmp}/kalvoren-e2e.XXXXXX")"
e2e_passed=0
e2e_failed=0
e2e_skipped=0

e2e_cleanup() {
  local socket
  for socket in "$e2e_root"/tmux/*; do
    [[ -S $socket ]] && tmux -S "$socket" kill-server 2>/dev/null
  done
  rm -rf "$e2e_root"
}
trap e2e_cleanup EXIT

# Per case: $case_dir holds game/ (the program's working directory) and the
# wrapper's records; $socket is the case's tmux server.
new_case_dir() {
  case_dir="$(mktemp -d "$e2e_root/case.XXXXXX")"
  mkdir -p "$case_dir/game" "$e2e_root/tmux"
  socket="$e2e_root/tmux/${case_dir##*.}"
}

with_score_file() {
  local source="$KALVOREN_SOURCE_DIR/data/kalvoren.hsc"
  [[ -f $source ]] || fail "the default score file $source is missing"
  cp "$source" "$case_dir/game/kalvoren.hsc"
}

fail() {
  echo "    $*" >&2
  if [[ -n ${socket:-} && -S ${socket:-} ]]; then
    echo "    screen:" >&2
    screen | sed 's/^/    | /' >&2
  fi
  exit 1
}

skip() {
  echo "    $*" >&2
  exit 77
}

tmx() {
  tmux -S "$socket" "$@"
}

# Skips the case unless every named command is installed.
require_commands() {
  local command
  for command in "$@"; do
    type -P "$command" >/dev/null || skip "$command is not installed"
  done
}

# The helper programs beside the scripts run on the system's Python 3.
require_python() {
  [[ -x /usr/bin/python3 ]] || skip "/usr/bin/python3 is not installed"
}

# Starts the case's tmux server with one pane that runs a shell command,
# 80 x 25 unless PANE_SIZE says otherwise (e.g. PANE_SIZE="60 20").
start_pane() {
  require_commands tmux
  printf 'set -g status off\n' >"$case_dir/tmux.conf"
  local size=(${PANE_SIZE:-80 25})
  tmux -S "$socket" -f "$case_dir/tmux.conf" new-session -d -s game -x "${size[0]}" -y "${size[1]}" "$1" ||
    fail "tmux would not start"
}

# Starts the program in a pane of a new tmux server (see start_pane); an
# optional shell command runs in the pane first. LAUNCHER, when set, is a
# command the program is started through, as shell words (quoted where they
# must be).
start_game() {
  require_commands tmux
  cat >"$case_dir/wrapper.sh" <<EOF
ulimit -c 0
cd "$case_dir/game"
${1:-}
stty -g >"$case_dir/stty-before"
sh -c 'echo \$\$ >"\$0" && exec "\$@"' "$case_dir/pid" ${LAUNCHER:-} "$KALVOREN"
echo \$? >"$case_dir/status.tmp"
stty -g >"$case_dir/stty-after"
mv "$case_dir/status.tmp" "$case_dir/status"
exec sleep 100000
EOF
  start_pane "exec bash --noprofile --norc $case_dir/wrapper.sh"
}

# The pane as plain text, blanks at the ends of rows removed.
screen() {
  tmx capture-pane -p -t game | sed 's/ *$//'
}

# Row `n` (from 1) of the pane with its colours as escape sequences. Captured
# alone, a row starts with the full colour state of its first cell.
screen_row_with_colours() {
  tmx capture-pane -p -e -t game -S "$(($1 - 1))" -E "$(($1 - 1))"
}

# Row `n` (from 1) of the pane.
screen_row() {
  screen | sed -n "${1}p"
}

# The last n rows up to the last row that is not empty.
screen_tail() {
  screen | awk -v n="$1" '{ row[NR] = $0 } $0 != "" { last = NR }
    END { for (i = last - n + 1; i <= last; i++) if (i > 0) print row[i] }'
}

# True when the last rows up to the last row that is not empty are exactly
# the arguments.
rows_end_with() {
  [[ "$(screen_tail "$#")" == "$(printf '%s\n' "$@")" ]]
}

# The last row that is not empty.
last_row() {
  screen | sed '/^$/d' | tail -n 1
}

# Polls a shell command until it succeeds; fails the case after WAIT_SECONDS.
wait_until() {
  local what="$1"
  shift
  local deadline=$((SECONDS + WAIT_SECONDS))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.1
  done
}

# grep reads the whole screen (no -q): stopping at the first match would end
# the capture by a broken pipe, which pipefail counts as a failure.
screen_has() {
  screen | grep -F -- "$1" >/dev/null
}

wait_for_text() {
  wait_until "'$1' on the screen" screen_has "$1"
}

last_row_is() {
  [[ "$(last_row)" == "$1" ]]
}

wait_for_last_row() {
  wait_until "the last row to read '$1'" last_row_is "$1"
}

# Waits for the empty prompt on the last row: the program waits for a line.
wait_for_prompt() {
  wait_for_last_row "->"
}

# Types text as a player does, character by character.
type_text() {
  tmx send-keys -t game -l -- "$1"
}

# Presses named keys (tmux names: Enter, Left, BSpace, C-u, ...).
press() {
  tmx send-keys -t game "$@"
}

# Types a line and presses Enter.
enter_line() {
  type_text "$1"
  press Enter
}

# The program's process id, known once it has started.
program_pid() {
  cat "$case_dir/pid" 2>/dev/null
}

program_ended() {
  [[ -f $case_dir/status ]]
}

wait_for_end() {
  wait_until "the program to end" program_ended
}

# The stop report pauses before it waits for a key and throws away keys typed
# during the pause, so a key is pressed once a second until the program ends.
press_keys_until_end() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  until program_ended; do
    ((SECONDS < deadline)) || fail "the program did not end after key presses"
    press x
    sleep 1
  done
}

exit_status() {
  cat "$case_dir/status"
}

expect_status() {
  local status
  status="$(exit_status)"
  [[ $status == "$1" ]] || fail "exit status $status, expected $1"
}

# After the program the pane's terminal is as the shell left it: the same
# terminal settings, the cursor shown, no scroll region left behind.
expect_terminal_restored() {
  expect_terminal_restored_in 24
}

# The same for a pane whose last row is `bottom` (from 0).
expect_terminal_restored_in() {
  local before after
  before="$(cat "$case_dir/stty-before")"
  after="$(cat "$case_dir/stty-after")"
  [[ $before == "$after" ]] || fail "terminal settings not restored: before $before, after $after"
  expect_cursor_shown_without_region "after the end" "$1"
}

# The pane shows its cursor and has no scroll region `when` (a phrase for
# the message); its last row is `bottom` (from 0), 24 unless given.
expect_cursor_shown_without_region() {
  local when="$1" bottom="${2:-24}" state
  state="$(tmx display-message -p -t game '#{cursor_flag} #{scroll_region_upper} #{scroll_region_lower}')"
  [[ $state == "1 0 $bottom" ]] ||
    fail "terminal state $when is '$state' (cursor shown, scroll region top, bottom), expected '1 0 $bottom'"
}

# The first 17 rows after start-up in a fresh terminal: the empty line, the
# title, the shortcut keys and the prompt; nothing below them.
expect_startup_screen() {
  local expected
  expected="$(startup_rows)"
  local shown
  shown="$(screen | head -n 17)"
  [[ $shown == "$expected" ]] || fail "start-up screen differs: $(diff <(echo "$expected") <(echo "$shown"))"
  [[ -z "$(screen | tail -n +18 | tr -d '\n')" ]] || fail "something below the prompt"
}

# Resizes the case's pane to `columns` x `rows`, as a player drags the window.
# tmux shows the new size at once but tells the pane's terminal (and so the
# program, by SIGWINCH) a moment later; returns once the terminal has it, so
# keys typed next come after the signal.
resize_pane() {
  tmx resize-window -t game -x "$1" -y "$2" || fail "tmux would not resize the pane to $1 x $2"
  local tty
  tty="$(tmx display-message -p -t game '#{pane_tty}')"
  wait_until "the pane's terminal to be $1 x $2" terminal_size_is "$tty" "$2 $1"
}

terminal_size_is() {
  [[ "$(stty -F "$1" size 2>/dev/null)" == "$2" ]]
}

# The pane's cursor, column and row from 0.
pane_cursor() {
  tmx display-message -p -t game '#{cursor_x} #{cursor_y}'
}

# The 17 rows the program writes at start-up: the empty line, the title, the
# shortcut keys and the prompt.
startup_rows() {
  cat "$KALVOREN_SOURCE_DIR/tests/fixtures/startup_screen.txt"
  echo "->"
}

# The 10 rows of the help screen ("!help").
help_rows() {
  printf '%s\n' \
    "  How to play" \
    "This how to play example uses the defult of legnth of 10 and A-Z" \
    "When you are in gameplay you type in '-' then your guess" \
    "EXAMPLE -> -FWJCKLWOCA" \
    "when this is done you get a reply" \
    "EXAMPLE √∞∞∙∙∙∙∙∙∙" \
    "This means you got one correct character in the correst place, and 2 correct" \
    "characters in a wrong place ant the other 7 are completely wrong." \
    "The point of the game is to get the correct characters in the correct place." \
    "For scoreing points a smaller number is better than a large number."
}

# A guess that never wins in the default game: digits are never drawn, so
# its answer is always ten glyphs of "no match".
readonly kMissingGuess="-0123456789"
readonly kMissingFeedback="∙∙∙∙∙∙∙∙∙∙"

# After a guess: either the game goes on (a feedback line of two glyphs,
# then a new prompt) or the guess won.
guess_answered() {
  screen_has "You won" && return 0
  local rows
  mapfile -t rows < <(screen_tail 3)
  [[ ${#rows[@]} == 3 && ${rows[0]} == "-> $1" && ${rows[2]} == "->" ]] || return 1
  [[ ${rows[1]} =~ ^√*∞*∙*$ && ${#rows[1]} == 2 ]] ||
    fail "'${rows[1]}' is not a feedback line of two glyphs"
}

# The largest score in the case's score file, the worst result on the table.
worst_score() {
  awk 'NR % 2 == 0 { score = $1 + 0; if (NR == 2 || score > worst) worst = score } END { print worst }' \
    "$case_dir/game/kalvoren.hsc"
}

# After a win: when it is no worse than the table's worst score, answers the
# name question by typing `typed` and checks that the list that follows shows
# `name` (the typed text unless given); otherwise
# checks that the list comes without the question. Fails (status 1) when no
# name was asked.
record_win_as() {
  local typed="$1" name="${2:-$1}"
  if ((guesses <= $(worst_score))); then
    wait_for_last_row "What is your name?"
    enter_line "$typed"
    wait_for_text "  High scores"
    wait_for_prompt
    screen_has "   $name ---------- $guesses" || fail "the score list does not show '$name' with $guesses guesses"
    return 0
  fi
  wait_for_text "  High scores"
  wait_for_prompt
  screen_has "What is your name?" && fail "a win worse than the table's worst score asked for a name"
  return 1
}

# Shrinks the game to the piece set "AC" and the length 2, nine possible
# secrets, and tries them in turn until one wins. Leaves the number of
# guesses in $guesses and the winning one in $winning_guess.
win_by_trying_every_secret() {
  enter_line "\$ac"
  wait_for_text "Set to: AC"
  wait_for_prompt
  enter_line "#2"
  wait_for_text "set to 2"
  wait_for_prompt
  guesses=0
  winning_guess=""
  local guess
  for guess in -AA -AB -AC -BA -BB -BC -CA -CB -CC; do
    enter_line "$guess"
    ((guesses += 1))
    wait_until "the answer to $guess" guess_answered "$guess"
    if screen_has "You won"; then
      winning_guess="$guess"
      return 0
    fi
  done
  fail "nine guesses did not win"
}

# Runs one case, a function and its arguments, in a subshell with a fresh
# directory and tmux server.
run_case() {
  local title="$1" status
  shift
  (
    new_case_dir
    trap 'tmux -S "$socket" kill-server 2>/dev/null' EXIT
    "$@"
  )
  status=$?
  case $status in
    0)
      echo "ok - $title"
      ((e2e_passed += 1))
      ;;
    77)
      echo "skipped - $title"
      ((e2e_skipped += 1))
      ;;
    *)
      echo "FAILED - $title"
      ((e2e_failed += 1))
      ;;
  esac
}

# Exits 1 when a case failed, else 77 when a case could not run, so that the
# test is reported skipped rather than passed, else 0.
finish() {
  echo "$e2e_passed passed, $e2e_failed failed, $e2e_skipped skipped"
  ((e2e_failed == 0)) || exit 1
  ((e2e_skipped == 0)) || exit 77
  exit 0
}
