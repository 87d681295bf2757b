#!/usr/bin/env bash
# Whole-program figures of the release build, side by side with minimal
# programs that do only the unavoidable part of the same job:
#   start-up    "&exit" redirected, against a program writing the same bytes
#   session     200,000 scripted lines redirected, against a program that
#               reads them and writes as many bytes; and 400,000 against 200,000
#   terminal    bytes sent to an 80 x 25 pseudo-terminal per typed key and per
#               scrolled row, and whether anything redraws the whole screen
#   memory      peak resident memory (/usr/bin/time -v) against the minimal ones
#   instructions  a 20,000-line session counted by callgrind, where valgrind
#               is installed: the figure that does not move with the load
# Timings are medians from hyperfine when it is installed, else the mean of
# a loop timed with date.
# Nothing here is a test: the figures are printed, with the goals beside them.
#
#   bench/measure.sh
#   KALVOREN=/path/to/kalvoren bench/measure.sh   # another build, not rebuilt
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# KALVOREN names another build of the program to measure instead.
log="$(mktemp)"
if [[ -z "${KALVOREN:-}" ]] && ! { cmake --preset release && cmake --build --preset release --target kalvoren --parallel "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "measure.sh: the build failed" >&2
  exit 1
fi
rm -f "$log"

program="${KALVOREN:-$root/build/release/game/kalvoren}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp data/kalvoren.hsc "$work/"
cd "$work"

# --- inputs and the minimal programs -------------------------------------

printf '&exit\r' >exit.in
"$program" <exit.in >startup.out
od -An -v -tu1 startup.out | tr -s ' \n' ',' | sed 's/^,//; s/,$//' >startup_bytes.inc
g++ -O2 -std=c++20 -I"$work" -o startup_baseline "$root/bench/minimal/startup_baseline.cpp"
g++ -O2 -std=c++20 -o echo_baseline "$root/bench/minimal/echo_baseline.cpp"
./startup_baseline <exit.in >baseline.out
cmp -s startup.out baseline.out || {
  echo "measure.sh: the start-up baseline does not write the game's bytes" >&2
  exit 1
}

# Wrong-length lines and full-length guesses in turn, and the shortcut-key
# screen once every thousand lines, so the output grows with the input.
write_session() {
  awk -v lines="$1" 'BEGIN {
    for (n = 1; n < lines; ++n) {
      if (n % 1000 == 0) printf "!keys\r";
      else if (n % 2 == 0) printf "-ABCDEFGHIJ\r";
      else printf "-ABC\r";
    }
    printf "&exit\r";
  }' >"$2"
}
write_session 200000 session200k.in
write_session 400000 session400k.in
"$program" <session200k.in >session200k.out
session_bytes="$(stat -c %s session200k.out)"

# --- timing ---------------------------------------------------------------

# Median wall time in milliseconds of `command... <input >output`, over
# `runs` (the mean of a timed loop without hyperfine). The median is the
# steadier figure on a machine shared with other work.
mean_ms() {
  local runs="$1" input="$2" output="$3"
  shift 3
  if command -v hyperfine >/dev/null; then
    local line
    line="$(printf '%q ' "$@")<$(printf '%q' "$input") >$(printf '%q' "$output")"
    hyperfine --style none --warmup 2 --runs "$runs" --export-json timing.json "$line" \
      >/dev/null 2>hyperfine.err || {
      cat hyperfine.err >&2
      return 1
    }
    sed -n 's/^ *"median": *\([0-9.e+-]*\),*$/\1/p' timing.json | head -n 1 | awk '{ printf "%.3f", $1 * 1000 }'
  else
    "$@" <"$input" >"$output"
    local start end
    start="$(date +%s%N)"
    for ((run = 0; run < runs; ++run)); do
      "$@" <"$input" >"$output"
    done
    end="$(date +%s%N)"
    awk -v ns="$((end - start))" -v runs="$runs" 'BEGIN { printf "%.3f", ns / runs / 1e6 }'
  fi
}

peak_kb() {
  local input="$1"
  shift
  /usr/bin/time -v -o rss.txt "$@" <"$input" >/dev/null
  sed -n 's/^.*Maximum resident set size (kbytes): *//p' rss.txt
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
}

verdict() {
  awk -v value="$1" -v goal="$2" 'BEGIN { print (value <= goal) ? "ok" : "OVER" }'
}

timer="loop timed with date"
command -v hyperfine >/dev/null && timer="hyperfine $(hyperfine --version | awk '{ print $2 }')"
echo "measuring (timings: $timer; session output $session_bytes bytes) ..."

startup_game="$(mean_ms 50 exit.in startup.out "$program")"
startup_base="$(mean_ms 50 exit.in baseline.out ./startup_baseline)"
session_game="$(mean_ms 20 session200k.in session.out "$program")"
session_base="$(mean_ms 20 session200k.in baseline.out ./echo_baseline "$session_bytes" 200000)"
session_double="$(mean_ms 10 session400k.in session.out "$program")"

# Instructions counted by callgrind do not vary with the machine's load, as
# wall times do; a shorter session keeps valgrind quick.
instructions() {
  local input="$1"
  shift
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$@" <"$input" >/dev/null 2>callgrind.err
  sed -n 's/^.*Collected : *//p' callgrind.err
}
instructions_game=""
if command -v valgrind >/dev/null; then
  write_session 20000 session20k.in
  "$program" <session20k.in >session20k.out
  instructions_game="$(instructions session20k.in "$program")"
  instructions_base="$(instructions session20k.in ./echo_baseline "$(stat -c %s session20k.out)" 20000)"
fi

rss_startup_game="$(peak_kb exit.in "$program")"
rss_startup_base="$(peak_kb exit.in ./startup_baseline)"
rss_session_game="$(peak_kb session200k.in "$program")"
rss_session_base="$(peak_kb session200k.in ./echo_baseline "$session_bytes" 200000)"

pty_report=""
if command -v python3 >/dev/null; then
  pty_report="$(python3 "$root/bench/minimal/pty_probe.py" "$program" "$work")"
fi
pty_value() {
  sed -n "s/^$1 //p" <<<"$pty_report"
}

# --- the table ------------------------------------------------------------

row() {
  printf '%-34s %12s %12s %8s %8s %5s\n' "$@"
}
echo
row "measure" "kalvoren" "minimal" "ratio" "goal" ""
row "start-up to &EXIT (ms)" "$startup_game" "$startup_base" \
  "$(ratio "$startup_game" "$startup_base")" "<= 1.5" \
  "$(verdict "$(ratio "$startup_game" "$startup_base")" 1.5)"
row "200,000-line session (ms)" "$session_game" "$session_base" \
  "$(ratio "$session_game" "$session_base")" "<= 3" \
  "$(verdict "$(ratio "$session_game" "$session_base")" 3)"
row "400,000 against 200,000 lines (ms)" "$session_double" "$session_game" \
  "$(ratio "$session_double" "$session_game")" "<= 2.3" \
  "$(verdict "$(ratio "$session_double" "$session_game")" 2.3)"
if [[ -n "$instructions_game" ]]; then
  row "20,000-line session (instructions)" "$instructions_game" "$instructions_base" \
    "$(ratio "$instructions_game" "$instructions_base")" "<= 3" \
    "$(verdict "$(ratio "$instructions_game" "$instructions_base")" 3)"
fi
row "peak memory, start-up (kB)" "$rss_startup_game" "$rss_startup_base" \
  "$(ratio "$rss_startup_game" "$rss_startup_base")" "<= 2" \
  "$(verdict "$(ratio "$rss_startup_game" "$rss_startup_base")" 2)"
row "peak memory, session (kB)" "$rss_session_game" "$rss_session_base" \
  "$(ratio "$rss_session_game" "$rss_session_base")" "<= 2" \
  "$(verdict "$(ratio "$rss_session_game" "$rss_session_base")" 2)"
if [[ -n "$pty_report" ]]; then
  row "pty: bytes per plain key (avg)" "$(pty_value key_bytes_average)" "" "" "<= 16" \
    "$(verdict "$(pty_value key_bytes_average)" 16)"
  row "pty: bytes per plain key (max)" "$(pty_value key_bytes_max)" "" "" "" ""
  row "pty: bytes per scrolled row" "$(pty_value scroll_bytes_per_row)" "" "" "" ""
  row "pty: rows scrolled by Enter" "$(pty_value scroll_rows)" "" "" "" ""
  row "pty: full-screen redraws" "$(pty_value full_redraws)" "" "" "0" \
    "$(verdict "$(pty_value full_redraws)" 0)"
else
  echo "(no python3 on PATH: the pseudo-terminal figures are skipped)"
fi
