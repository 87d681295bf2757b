#!/usr/bin/env bash
# Takes a picture of the game in a real terminal: an xterm of 80 x 25 in a
# light theme (black on white), on a private virtual X display (Xvfb), the
# game started with the default score table, two guesses and "!scores" typed,
# and the window saved as a PNG.
#
#   ./scripts/screenshot.sh [picture.png]     # default: doc/screen.png
#
# Needs Xvfb (xvfb), xterm, xdotool, ImageMagick and the DejaVu fonts. The
# program is $KALVOREN if set, otherwise the release build, built first when
# it is missing. The xterm is the one the whole-program tests photograph
# (tests/e2e/xterm_lib.sh).
set -uo pipefail
export LC_ALL=C.UTF-8

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tests/e2e/xterm_lib.sh"

out="$(realpath -m "${1:-$root/doc/screen.png}")"
if tool="$(missing_xterm_tool)"; then
  echo "screenshot.sh: $tool is not installed (apt-get install xvfb xterm xdotool imagemagick fonts-dejavu-core)" >&2
  exit 2
fi
program="${KALVOREN:-$root/build/release/game/kalvoren}"
if [[ ! -x $program ]]; then
  (cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target kalvoren --parallel "$(nproc)" >/dev/null) || exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kalvoren-screenshot.XXXXXX")"
cleanup() {
  stop_x_server
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/game"
cp "$root/data/kalvoren.hsc" "$work/game/"
cat >"$work/wrapper.sh" <<EOF
cd "$work/game"
"$program"
exec sleep 100000
EOF

start_x_server "$work" || exit 1
XTERM_CURSOR="#000000" start_xterm "$work" "#ffffff" "#000000" 80 25 bash "$work/wrapper.sh" || exit 1

# Waits until the window shows something and looks the same twice in a row,
# a moment apart: the game has answered and waits for the next line.
wait_for_still_picture() {
  local previous="" sum deadline=$((SECONDS + 30))
  while :; do
    xterm_screenshot "$work/shot.ppm" || { echo "screenshot.sh: import could not photograph the xterm" >&2; exit 1; }
    sum="$(md5sum <"$work/shot.ppm")"
    [[ $sum == "$previous" && "$(/usr/bin/convert "$work/shot.ppm" -format '%[fx:minima]' info:)" != 1 ]] && return 0
    ((SECONDS < deadline)) || { echo "screenshot.sh: the window never kept still" >&2; exit 1; }
    previous="$sum"
    sleep 0.4
  done
}

wait_for_still_picture
for line in '-ABCDEFGHIJ' '-KALVORENXY' '!scores'; do
  xterm_type "$line"
  xterm_key Return
  wait_for_still_picture
done
/usr/bin/convert "$work/shot.ppm" "png:$out" || exit 1
echo "screenshot.sh: wrote $out"
