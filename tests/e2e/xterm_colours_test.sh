#!/usr/bin/env bash
# The game in a real xterm of 100 x 30, in a light theme and a dark one,
# photographed after start-up, after its area has scrolled and after "&exit",
# and each picture judged cell by cell (tests/e2e/xterm_judge.py): the text
# where the game's screen has it, in the theme's own colours; no cell painted
# black (or in any colour but the theme's background) outside the farewell
# box; nothing at all right of column 80. The pictures are kept as PNG files
# under the build directory, and their paths printed.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/xterm_lib.sh"

readonly kColumns=100 kRows=30
picture_dir="${KALVOREN_BUILD_DIR:-${TMPDIR:-/tmp}}/xterm-screenshots"

# Writes the judge's description of the picture expected: the game's screen
# from the file `rows` (a row "?" is not judged) drawn from terminal row 1,
# in the theme `background` and `foreground`, with the farewell box on the
# terminal rows `box_first` to `box_last` if given.
write_expected_picture() {
  local out="$1" rows="$2" background="$3" foreground="$4"
  /usr/bin/python3 - "$kColumns" "$kRows" "$kXtermCursor" "$kXtermBlue" "$kXtermLightGrey" \
    "$out" "$rows" "$background" "$foreground" "${@:5}" <<'EOF'
import json, sys
columns, rows_shown, cursor, box_blue, box_grey, out, rows, background, foreground, *box = sys.argv[1:]
with open(rows, encoding="utf-8") as file:
    screen = [None if line == "?" else line for line in file.read().split("\n")[:-1]]
picture = {"columns": int(columns), "rows": int(rows_shown), "background": background,
        "foreground": foreground, "cursor": cursor, "area_top": 1, "screen": screen}
if box:
    picture["box"] = [int(box[0]), int(box[1])]
    picture["box_colours"] = [box_blue, box_grey]
with open(out, "w", encoding="utf-8") as file:
    json.dump(picture, file)
EOF
}

# Photographs the xterm until the picture shows the game's screen, then
# judges its colours; a wrong colour is looked at again for a moment, in
# case the picture caught an update halfway. Keeps the picture as
# $picture_dir/`name`.png.
expect_picture() {
  local name="$1" expected="$2" status deadline=$((SECONDS + WAIT_SECONDS)) colour_deadline=""
  while :; do
    xterm_screenshot "$case_dir/$name.ppm" || fail "import could not photograph the xterm"
    /usr/bin/python3 "$e2e_dir/xterm_judge.py" "$case_dir/$name.ppm" "$expected" >"$case_dir/judgement" 2>&1
    status=$?
    ((status == 0)) && break
    if ((status == 1)); then
      [[ -n $colour_deadline ]] || colour_deadline=$((SECONDS + 3))
      ((SECONDS < colour_deadline)) || break
    elif ((status != 2)); then
      break
    fi
    ((SECONDS < deadline)) || break
    sleep 0.2
  done
  mkdir -p "$picture_dir"
  /usr/bin/convert "$case_dir/$name.ppm" "png:$picture_dir/$name.png" || fail "convert could not write $name.png"
  echo "    screenshot: $picture_dir/$name.png" >&2
  ((status == 0)) || fail "$name: $(sed '2,$s/^/    /' "$case_dir/judgement")"
}

# The game's screen: the last 24 of the rows written (the area starts on the
# top row of a fresh xterm), then the blank row 25.
screen_of() {
  local rows="$1"
  tail -n 24 "$rows" >"$rows.screen"
  echo "" >>"$rows.screen"
}

judged_in_theme() {
  local theme="$1" background="$2" foreground="$3"
  local tool
  tool="$(missing_xterm_tool)" && skip "$tool is not installed"
  with_score_file
  trap 'stop_x_server' EXIT
  start_x_server "$case_dir" || fail "no X server"
  cat >"$case_dir/wrapper.sh" <<EOF
cd "$case_dir/game"
"$KALVOREN"
echo \$? >"$case_dir/status"
exec sleep 100000
EOF
  start_xterm "$case_dir" "$background" "$foreground" "$kColumns" "$kRows" bash "$case_dir/wrapper.sh" || fail "no xterm"

  local rows="$case_dir/rows"
  startup_rows >"$rows"
  screen_of "$rows"
  write_expected_picture "$case_dir/startup.json" "$rows.screen" "$background" "$foreground"
  expect_picture "$theme-startup" "$case_dir/startup.json"

  # The help and a guess take the rows written past 24: the area scrolls.
  xterm_type "!help"
  xterm_key Return
  xterm_type "$kMissingGuess"
  xterm_key Return
  {
    startup_rows | sed '$d'
    echo "-> !help"
    help_rows
    echo "-> $kMissingGuess"
    echo "$kMissingFeedback"
    echo "->"
  } >"$rows"
  screen_of "$rows"
  write_expected_picture "$case_dir/scrolled.json" "$rows.screen" "$background" "$foreground"
  expect_picture "$theme-scrolled" "$case_dir/scrolled.json"

  xterm_type "&exit"
  xterm_key Return
  wait_until "the game to end" test -s "$case_dir/status"
  expect_status 0
  sed -i '$d' "$rows"
  echo "-> &exit" >>"$rows"
  for ((row = 1; row <= 13; row++)); do echo "?" >>"$rows"; done
  screen_of "$rows"
  write_expected_picture "$case_dir/farewell.json" "$rows.screen" "$background" "$foreground" 12 24
  expect_picture "$theme-farewell" "$case_dir/farewell.json"
}

run_case "light theme (black on white): start-up, scrolled, farewell" judged_in_theme light "#ffffff" "#000000"
run_case "dark theme (amber on charcoal): start-up, scrolled, farewell" judged_in_theme dark "#1d1f21" "#f0c674"
finish
