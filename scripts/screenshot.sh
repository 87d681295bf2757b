#!/usr/bin/env bash
# Takes a picture of the game in a real terminal: an xterm of
# 80 x 25 in light grey on black, on a virtual X display (Xvfb), the game started with the default
# score table, a few guesses typed, and the window saved as a PNG.
#
#   ./scripts/screenshot.sh [picture.png]     # default: doc/screen.png
#
# Needs xvfb-run (xvfb), xterm, xdotool and ImageMagick's import; the
# program is the release build, built first when it is missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ ${1:-} == --in-display ]]; then
  # Second half: runs inside xvfb-run with the display set.
  out="$2" program="$3" work="$4"
  xterm -name kalvoren-screenshot -bg black -fg lightgray -fa 'DejaVu Sans Mono' -fs 12 \
    -geometry 80x25 -xrm 'XTerm*cursorBlink: false' \
    -e sh -c "cd '$work' && TERM=xterm-256color exec '$program'" &
  terminal=$!
  trap 'kill "$terminal" 2>/dev/null || true' EXIT
  window="$(xdotool search --sync --classname kalvoren-screenshot | head -n 1)"
  xdotool windowfocus --sync "$window"
  sleep 1
  for line in '-ABCDEFGHIJ' '-KALVORENXY' '!scores'; do
    xdotool type --delay 20 -- "$line"
    xdotool key Return
    sleep 0.5
  done
  sleep 1
  /usr/bin/import -window "$window" "$out"
  exit 0
fi

out="$(realpath -m "${1:-$root/doc/screen.png}")"
for tool in xvfb-run xterm xdotool /usr/bin/import; do
  command -v "$tool" >/dev/null || {
    echo "screenshot.sh: $tool is not installed (apt-get install xvfb xterm xdotool imagemagick)" >&2
    exit 2
  }
done
program="$root/build/release/game/kalvoren"
if [[ ! -x $program ]]; then
  (cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target kalvoren --parallel "$(nproc)" >/dev/null)
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/data/kalvoren.hsc" "$work/"
xvfb-run -a -s "-screen 0 1024x768x24" bash "${BASH_SOURCE[0]}" --in-display "$out" "$program" "$work"
echo "screenshot.sh: wrote $out"
