#!/usr/bin/env bash
# --help, --version and an unknown option, in a terminal: each answers
# without touching the terminal's settings or a score file.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Runs the program with one argument in a pane, from an empty folder with a
# fresh home and data folder, and checks what it leaves behind.
run_with_option() {
  local option="$1" status="$2"
  local program="$KALVOREN"
  mkdir -p "$case_dir/home" "$case_dir/data"
  printf '#!/bin/sh\nexec "%s" %q\n' "$program" "$option" >"$case_dir/with-option"
  chmod +x "$case_dir/with-option"
  KALVOREN="$case_dir/with-option"
  start_game "export HOME='$case_dir/home' XDG_DATA_HOME='$case_dir/data'"
  wait_for_end
  expect_status "$status"
  [[ "$(cat "$case_dir/stty-before")" == "$(cat "$case_dir/stty-after")" ]] ||
    fail "the terminal settings changed"
  local made
  made="$(find "$case_dir/game" "$case_dir/data" "$case_dir/home" -mindepth 1)"
  [[ -z $made ]] || fail "files were made: $made"
  # The same bytes through pipes, standard output and error apart.
  (cd "$case_dir/game" && "$program" "$option" >"$case_dir/out" 2>"$case_dir/err")
}

help_describes_the_game() {
  PANE_SIZE="80 40"
  run_with_option --help 0
  wait_for_text "Manual page: man 6 kalvoren"
  [[ "$(head -n 1 "$case_dir/out")" == "Usage: kalvoren [--help | --version]" ]] ||
    fail "help begins: $(head -n 1 "$case_dir/out")"
  grep -q 'kalvoren.hsc in the current directory' "$case_dir/out" || fail "help does not say where the table is"
  [[ ! -s $case_dir/err ]] || fail "help wrote to standard error: $(cat "$case_dir/err")"
}

version_names_the_build() {
  run_with_option --version 0
  wait_for_text "kalvoren 0.1b"
  [[ "$(cat "$case_dir/out")" == "kalvoren 0.1b" && ! -s $case_dir/err ]] ||
    fail "version printed '$(cat "$case_dir/out")', error '$(cat "$case_dir/err")'"
}

an_unknown_option_is_one_line_on_standard_error() {
  run_with_option --bogus 2
  wait_for_text "try 'kalvoren --help'"
  [[ ! -s $case_dir/out ]] || fail "standard output got: $(cat "$case_dir/out")"
  [[ "$(cat "$case_dir/err")" == "kalvoren: unknown option '--bogus' (try 'kalvoren --help')" ]] ||
    fail "standard error got: $(cat "$case_dir/err")"
}

run_case "--help prints the usage on standard output and exits 0" help_describes_the_game
run_case "--version prints 'kalvoren 0.1b' and exits 0" version_names_the_build
run_case "--bogus is one line on standard error and exit status 2" an_unknown_option_is_one_line_on_standard_error
finish
