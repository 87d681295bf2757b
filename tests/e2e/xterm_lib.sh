# Runs the game in a real xterm on a private X server (Xvfb), types into it
# with xdotool and photographs it with ImageMagick's import. Sourced by
# tests/e2e/xterm_colours_test.sh and scripts/screenshot.sh; it needs nothing
# from lib.sh.
#
# The xterm uses DejaVu Sans Mono at 10 points with no border and no scroll
# bar, so its window is whole cells; its cursor is magenta, a colour the game
# never shows, so the judge can leave the cursor's cell out. Its palette's
# blue and light grey are pinned, the colours of the farewell box.

readonly kXtermBlue="#0000ee"
readonly kXtermLightGrey="#e5e5e5"
readonly kXtermCursor="#ff00ff"

# Prints the first tool the xterm runs need that is missing; fails if none.
missing_xterm_tool() {
  local tool
  for tool in Xvfb xterm xdotool import /usr/bin/convert /usr/bin/python3; do
    type -P "$tool" >/dev/null || { echo "$tool"; return 0; }
  done
  # The font list is read whole before it is searched: a search that stops at
  # the first match would end fc-list by a broken pipe, which pipefail counts
  # as a failure.
  grep -qF 'DejaVu Sans Mono' <<<"$(fc-list 2>/dev/null)" || { echo "the font DejaVu Sans Mono"; return 0; }
  return 1
}

# Starts Xvfb in `dir` on a display it picks itself, so parallel runs never
# meet; exports DISPLAY and sets x_server_pid. Two servers started at once can
# still end up answering on one display, so the screen is given a height of
# this run's own and the display is asked for it; on a mix-up, or a server
# that does not come up, it starts another.
start_x_server() {
  local dir="$1" attempt height
  for attempt in 1 2 3 4 5; do
    height=$((800 + (RANDOM % 200)))
    rm -f "$dir/display"
    Xvfb -displayfd 3 -screen 0 "1280x${height}x24" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
    x_server_pid=$!
    local deadline=$((SECONDS + 30))
    until [[ -s $dir/display ]] || ((SECONDS >= deadline)) || ! kill -0 "$x_server_pid" 2>/dev/null; do
      sleep 0.1
    done
    if [[ -s $dir/display ]]; then
      export DISPLAY=":$(tr -d '\n' <"$dir/display")"
      [[ "$(xdotool getdisplaygeometry 2>/dev/null)" == "1280 $height" ]] && return 0
    fi
    stop_x_server
  done
  echo "Xvfb did not start: $(tail -n 3 "$dir/xvfb.log")" >&2
  return 1
}

stop_x_server() {
  [[ -n ${x_server_pid:-} ]] || return 0
  kill "$x_server_pid" 2>/dev/null
  wait "$x_server_pid" 2>/dev/null
  x_server_pid=""
}

# Starts `command ...` in an xterm of `columns` x `rows` in the colours
# `background` and `foreground` (the cursor's is XTERM_CURSOR if set), its
# messages kept in `dir`/xterm.log; sets xterm_window once it is mapped.
start_xterm() {
  local dir="$1" background="$2" foreground="$3" columns="$4" rows="$5" cursor="${XTERM_CURSOR:-$kXtermCursor}"
  shift 5
  xterm -fa 'DejaVu Sans Mono' -fs 10 -b 0 -bw 0 +sb -geometry "${columns}x${rows}+0+0" \
    -bg "$background" -fg "$foreground" -title kalvoren-xterm \
    -xrm "XTerm*cursorColor: $cursor" -xrm 'XTerm*cursorBlink: false' \
    -xrm "XTerm*color4: $kXtermBlue" -xrm "XTerm*color7: $kXtermLightGrey" \
    -xrm 'XTerm*allowSendEvents: true' -e "$@" >"$dir/xterm.log" 2>&1 &
  xterm_pid=$!
  local deadline=$((SECONDS + 30))
  xterm_window=""
  until [[ -n $xterm_window ]]; do
    xterm_window="$(xdotool search --onlyvisible --name '^kalvoren-xterm$' 2>/dev/null | head -n 1)"
    if ((SECONDS >= deadline)) || ! kill -0 "$xterm_pid" 2>/dev/null; then
      echo "xterm did not come up: $(tail -n 3 "$dir/xterm.log") $(tail -n 3 "$dir/xvfb.log")" >&2
      return 1
    fi
    [[ -n $xterm_window ]] || sleep 0.1
  done
}

# Types text into the xterm as a player does.
xterm_type() {
  xdotool type --window "$xterm_window" --delay 10 -- "$1" 2>/dev/null
}

# Presses keys by their X names (Return, Left, ...).
xterm_key() {
  xdotool key --window "$xterm_window" "$@" 2>/dev/null
}

# The xterm's window as a picture; the format follows the name's ending
# (.ppm, .png).
xterm_screenshot() {
  local out="$1"
  case $out in
    *.png)
      import -window "$xterm_window" -depth 8 "ppm:$out.ppm" 2>/dev/null &&
        /usr/bin/convert "$out.ppm" "png:$out" && rm -f "$out.ppm"
      ;;
    *) import -window "$xterm_window" -depth 8 "ppm:$out" 2>/dev/null ;;
  esac
}
