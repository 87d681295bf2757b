#!/usr/bin/env bash
# The program with redirected input and output: keys are the input's bytes,
# output is code page 437 bytes with CR LF line ends and no escape sequences.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Runs the program in the case's directory with the input bytes (a printf
# format) on standard input from a file; sets $status and $output, the output
# in a visible form: CR and LF as \r and \n, the game's glyphs as {178},
# {236}, {249} and {251}, ESC as {27}.
run_redirected() {
  printf -- "$1" >"$case_dir/in"
  (cd "$case_dir/game" && timeout 60 "$KALVOREN" <"$case_dir/in" >"$case_dir/out")
  status=$?
  output="$(visible <"$case_dir/out")"
}

visible() {
  LC_ALL=C sed -z -e 's/\r/\\r/g' -e 's/\n/\\n/g' -e 's/\x1b/{27}/g' \
    -e 's/\xb2/{178}/g' -e 's/\xec/{236}/g' -e 's/\xf9/{249}/g' -e 's/\xfb/{251}/g'
}

expect_exit_status() {
  ((status == $1)) || fail "exit status $status, expected $1; output: $output"
}

repeat() {
  local i text=""
  for ((i = 0; i < $2; i++)); do text+="$1"; done
  printf '%s' "$text"
}

starts_with_the_title_and_ends_with_the_box() {
  with_score_file
  run_redirected '&exit\r\n'
  expect_exit_status 0
  local start='\r\n       Kalvoren 0.1b\r\n  Shortcut keys\r\n&exit ----------------------------- Quits\r\n'
  [[ $output == "$start"* ]] || fail "the output does not begin with the empty line, title and keys: ${output:0:200}"
  [[ $output != *"{27}"* ]] || fail "escape sequences in redirected output"
  [[ $output == *'For example type in --------------- !help\r\n-> &exit\r\n'* ]] ||
    fail "the typed line is not echoed after the keys"

  # 13 rows of 80 columns framed by glyph 178, the last without a line end.
  local box="${output#*'-> &exit\r\n'}" rows row
  local frame
  frame="$(repeat '{178}' 80)"
  [[ $box == "$frame"'\r\n'*'\r\n'"$frame" ]] || fail "the box does not begin and end with a full frame row: $box"
  mapfile -t rows < <(sed 's/\\r\\n/\n/g' <<<"$box")
  ((${#rows[@]} == 13)) || fail "the box has ${#rows[@]} rows, expected 13"
  for row in "${rows[@]}"; do
    row="${row//\{178\}/#}"
    [[ ${#row} == 80 && $row == \#*\# ]] || fail "the box row '$row' is not framed to 80 columns"
  done
}

# Each case: input bytes (printf format) | exit status | a piece of the
# visible output.
redirected_cases=(
  '&exit\n|0|\r\n-> &exit\r\n{178}'
  '-abc\r\n&exit\r\n|0|\r\n-> -abc\r\nNot a valid input\r\n-> &exit\r\n'
  '-abc\x08d\r\n&exit\r\n|0|\r\n-> -abd\r\nNot a valid input\r\n'
  '-abc\x0bx\r&EXIT\r|0|\r\n-> xabc\r\nNot a valid input\r\n-> &EXIT\r\n'
  'xabcdefghij\r\n&exit\r\n|0|\r\n-> xabcdefghij\r\n-> &exit\r\n'
  'a,b\r\n&exit\r\n|0|\r\n-> a,b\r\n\r\nRedo from start\r\n-> &exit\r\n'
  '&new\n#6\n$az\n&exit\n|0|\r\n-> &new\r\nNew game set\r\n-> #6\r\nset to 6 \r\n-> $az\r\nSet to: AZ\r\n-> &exit\r\n'
  '-abc|1|\r\nInput past end of file in module KALVOREN at address '
  '|1|\r\n-> \r\nInput past end of file in module KALVOREN at address '
)

answers_redirected_lines() {
  with_score_file
  local entry input expected_status piece
  for entry in "${redirected_cases[@]}"; do
    IFS='|' read -r input expected_status piece <<<"$entry"
    run_redirected "$input"
    ((status == expected_status)) || fail "input '$input': exit status $status, expected $expected_status"
    [[ $output == *"$piece"* ]] || fail "input '$input': the output lacks '$piece': $output"
  done
}

stop_report_ends_the_output() {
  with_score_file
  run_redirected '-abc'
  expect_exit_status 1
  [[ $output =~ '\r\nInput past end of file in module KALVOREN at address '[0-9A-F]{4}:[0-9A-F]{4}'\r\n'$ ]] ||
    fail "the output does not end with the stop report: ${output: -120}"
  [[ $output != *"Hit any key"* ]] || fail "a redirected stop report waits for a key"
}

missing_score_file_stops_at_once() {
  run_redirected '&exit\r\n'
  expect_exit_status 1
  [[ $output =~ ^'\r\nFile not found in module KALVOREN at address '[0-9A-F]{4}:[0-9A-F]{4}'\r\n'$ ]] ||
    fail "unexpected output '$output'"
}

guess_gets_feedback_in_code_page_437() {
  with_score_file
  run_redirected '-abcdefghij\r\n&exit\r\n'
  expect_exit_status 0
  # 251 exact, 236 misplaced, 249 absent, in that order, ten in all.
  [[ $output =~ '\r\n-> -abcdefghij\r\n'(('{251}')*('{236}')*('{249}')*)'\r\n-> &exit\r\n' ]] ||
    fail "no feedback line after the guess: $output"
  local glyphs="${BASH_REMATCH[1]//[^\{]/}"
  ((${#glyphs} == 10)) || fail "the feedback line ${BASH_REMATCH[1]} has ${#glyphs} glyphs, expected 10"
}

# A real pipe on both sides, as in "printf ... | kalvoren | cat".
plays_through_pipes() {
  with_score_file
  local out statuses
  out="$(cd "$case_dir/game" && printf '!help\r\n&exit\r\n' | timeout 60 "$KALVOREN" | visible
    echo " status ${PIPESTATUS[1]}")"
  [[ $out == *" status 0" ]] || fail "unexpected end: ${out: -60}"
  [[ $out == *'\r\n-> !help\r\n  How to play\r\n'* ]] || fail "the help screen does not follow the typed line: $out"
  [[ $out == *'EXAMPLE {251}{236}{236}{249}{249}{249}{249}{249}{249}{249}\r\n'* ]] || fail "the help's example feedback is missing"
}

run_case "title bytes, echoed line, farewell box, status 0" starts_with_the_title_and_ends_with_the_box
run_case "typed lines, editing bytes, commands, end of input" answers_redirected_lines
run_case "the stop report ends the output" stop_report_ends_the_output
run_case "missing score file: report, status 1, no wait" missing_score_file_stops_at_once
run_case "feedback glyphs as code page 437 bytes" guess_gets_feedback_in_code_page_437
run_case "real pipes on both sides" plays_through_pipes
finish
