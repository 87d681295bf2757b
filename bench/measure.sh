#!/usr/bin/env bash
# Whole-program figures of the release build, side by side with minimal
# programs that do only the unavoidable part of the same job:
#   start-up    "&exit" redirected, against a program writing the same bytes
#   session     200,000 scripted lines redirected, against a program that
#               reads them and writes as many bytes; and 400,000 against 200,000
#   length 60   100,000 wrong guesses of 60 characters after "#60", each
#               answered with its feedback line, against the same program
#   255 bytes   50,000 lines of 255 characters (the longest a line can be),
#               each "Not a valid input", against the same program
#   per guess   evaluateGuess at lengths 15, 30 and 60 (bench/guess_bench),
#               and how it grows from 30 to 60
#   terminal    bytes sent to an 80 x 25 pseudo-terminal per typed key and per
#               scrolled row, and whether anything redraws the whole screen
#   flood       processor time for an endless escape sequence of 8 and 16 MB
#               (ended late, and with no final byte at all),
#               and for a 1 MB paste of refused keys, on a pseudo-terminal
#   memory      peak resident memory (/usr/bin/time -v) against the minimal ones
#   instructions  a 20,000-line session counted by callgrind, where valgrind
#               is installed: the figure that does not move with the load
# Timings are medians of runs made in turn with the figure they are compared
# with (bench/minimal/time_pair.py); without python3, medians from hyperfine
# when it is installed, else the mean of a loop timed with date.
# Nothing here is a test: the figures are printed, with the goals beside them.
#
#   bench/measure.sh
#   KALVOREN=/path/to/kalvoren bench/measure.sh   # another build, not rebuilt
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# KALVOREN names another build of the program to measure instead.
log="$(mktemp)"
jobs="$(nproc)"
((jobs > 8)) && jobs=8
if [[ -z "${KALVOREN:-}" ]] && ! { cmake --preset release && cmake --build --preset release --target kalvoren --parallel "$jobs"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "measure.sh: the build failed" >&2
  exit 1
fi
rm -f "$log"

program="${KALVOREN:-$root/build/release/game/kalvoren}"
# The per-guess figures come from the benchmark of the same build, when it
# can be built (Google Benchmark installed) and no other program was named.
guess_bench=""
if [[ -z "${KALVOREN:-}" ]] &&
  cmake --build --preset release --target guess_bench --parallel "$jobs" >/dev/null 2>&1; then
  guess_bench="$root/build/release/bench/guess_bench"
fi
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

# "#60", then wrong guesses of the full length: a feedback line for each.
write_long_guesses() {
  awk -v lines="$1" 'BEGIN {
    srand(11);
    printf "#60\r";
    for (n = 1; n < lines; ++n) {
      line = "-";
      for (i = 0; i < 60; ++i) line = line sprintf("%c", 65 + int(rand() * 26));
      printf "%s\r", line;
    }
    printf "&exit\r";
  }' >"$2"
}
# Lines of 255 characters, the most the line editor takes: the wrong length.
write_longest_lines() {
  awk -v lines="$1" 'BEGIN {
    line = "-";
    for (i = 0; i < 254; ++i) line = line sprintf("%c", 65 + i % 26);
    for (n = 1; n < lines; ++n) printf "%s\r", line;
    printf "&exit\r";
  }' >"$2"
}
write_long_guesses 100000 guess60.in
write_longest_lines 50000 line255.in
"$program" <session200k.in >session200k.out
session_bytes="$(stat -c %s session200k.out)"
"$program" <guess60.in >guess60.out
"$program" <line255.in >line255.out
guess60_bytes="$(stat -c %s guess60.out)"
line255_bytes="$(stat -c %s line255.out)"

# --- timing ---------------------------------------------------------------

# Every timed program runs on the same one processor where taskset is at
# hand: on a machine shared with other work that steadies the medians, and
# the game and its minimal program meet the same conditions.
pin=()
if command -v taskset >/dev/null; then
  # The last processor of the first range this script may run on.
  cpu="$(taskset -pc $$ | sed 's/.*: *//; s/,.*//; s/.*-//')"
  pin=(taskset -c "$cpu")
fi

# Median wall time in milliseconds of `command... <input >output`, over
# `runs` (the mean of a timed loop without hyperfine). The median is the
# steadier figure on a machine shared with other work.
mean_ms() {
  local runs="$1" input="$2" output="$3"
  shift 3
  if command -v hyperfine >/dev/null; then
    local line
    line="$(printf '%q ' "${pin[@]}" "$@")<$(printf '%q' "$input") >$(printf '%q' "$output")"
    hyperfine --style none --warmup 2 --runs "$runs" --export-json timing.json "$line" \
      >/dev/null 2>hyperfine.err || {
      cat hyperfine.err >&2
      return 1
    }
    sed -n 's/^ *"median": *\([0-9.e+-]*\),*$/\1/p' timing.json | awk 'NR == 1 { printf "%.3f", $1 * 1000 }'
  else
    "${pin[@]}" "$@" <"$input" >"$output"
    local start end
    start="$(date +%s%N)"
    for ((run = 0; run < runs; ++run)); do
      "${pin[@]}" "$@" <"$input" >"$output"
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
[[ -x /usr/bin/python3 ]] && timer="medians of runs in turn"
((${#pin[@]} > 0)) && timer="$timer, on processor $cpu"
echo "measuring (timings: $timer; session output $session_bytes bytes) ..."

# Two timed runs, `pair runs input command... -- input command...`, each
# with its own input: sets `first_ms` and `second_ms`. With python3 the two
# run in turn, one after the other, each median taken over runs made under
# the same load; without it, each is timed on its own with mean_ms.
pair() {
  local runs="$1"
  shift
  local first=() second=()
  while [[ $1 != -- ]]; do
    first+=("$1")
    shift
  done
  shift
  second=("$@")
  if [[ -x /usr/bin/python3 ]]; then
    read -r first_ms second_ms < <(/usr/bin/python3 "$root/bench/minimal/time_pair.py" \
      "$((runs * 2))" "${cpu:--1}" -- "${first[@]}" -- "${second[@]}")
  else
    first_ms="$(mean_ms "$runs" "${first[0]}" first.out "${first[@]:1}")"
    second_ms="$(mean_ms "$runs" "${second[0]}" second.out "${second[@]:1}")"
  fi
}
pair 50 exit.in "$program" -- exit.in ./startup_baseline
startup_game="$first_ms" startup_base="$second_ms"
pair 20 session200k.in "$program" -- session200k.in ./echo_baseline "$session_bytes" 200000
session_game="$first_ms" session_base="$second_ms"
pair 10 session400k.in "$program" -- session200k.in "$program"
session_double="$first_ms" session_single="$second_ms"
pair 20 guess60.in "$program" -- guess60.in ./echo_baseline "$guess60_bytes" 100000
guess60_game="$first_ms" guess60_base="$second_ms"
pair 20 line255.in "$program" -- line255.in ./echo_baseline "$line255_bytes" 50000
line255_game="$first_ms" line255_base="$second_ms"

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
  write_long_guesses 10000 guess60short.in
  "$program" <guess60short.in >guess60short.out
  guess60_instructions_game="$(instructions guess60short.in "$program")"
  guess60_instructions_base="$(instructions guess60short.in ./echo_baseline "$(stat -c %s guess60short.out)" 10000)"
  write_longest_lines 5000 line255short.in
  "$program" <line255short.in >line255short.out
  line255_instructions_game="$(instructions line255short.in "$program")"
  line255_instructions_base="$(instructions line255short.in ./echo_baseline "$(stat -c %s line255short.out)" 5000)"
fi

# Nanoseconds per evaluateGuess at a length, the median of five runs.
guess_ns() {
  sed -n "s|^evaluateGuessOfLength/$1_median *\([0-9.]*\) ns.*|\1|p" guess_bench.txt
}
if [[ -n "$guess_bench" ]]; then
  "$guess_bench" --benchmark_filter='evaluateGuessOfLength' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true >guess_bench.txt 2>/dev/null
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

# Hostile input on a pseudo-terminal: the game's processor time (median of
# three) for an escape sequence that never ends in time and for one that has
# no final byte at all, each at 8 and at 16 MB, and for a 1 MB paste of
# refused keys.
flood_seconds() {
  local run
  for run in 1 2 3; do
    /usr/bin/python3 "$root/tests/e2e/hostile_input.py" "$program" "$work" "$@" |
      sed -n 's/.*processor time \([0-9.]*\) s$/\1/p'
  done | sort -n | sed -n 2p
}
flood_8mb="" flood_16mb="" unended_8mb="" unended_16mb="" flood_paste=""
if [[ -x /usr/bin/python3 ]]; then
  flood_8mb="$(flood_seconds endless-sequence 8)"
  flood_16mb="$(flood_seconds endless-sequence 16)"
  unended_8mb="$(flood_seconds unended-sequence 8)"
  unended_16mb="$(flood_seconds unended-sequence 16)"
  flood_paste="$(flood_seconds refused-paste 1)"
fi

# --- the table ------------------------------------------------------------

row() {
  printf '%-34s %12s %12s %8s %8s %5s\n' "$@"
}
# A row of a figure, its baseline, their ratio and whether it meets `goal`.
compared() {
  local label="$1" value="$2" base="$3" goal="$4" quotient
  quotient="$(ratio "$value" "$base")"
  row "$label" "$value" "$base" "$quotient" "<= $goal" "$(verdict "$quotient" "$goal")"
}
echo
row "measure" "kalvoren" "minimal" "ratio" "goal" ""
compared "start-up to &EXIT (ms)" "$startup_game" "$startup_base" 1.5
compared "200,000-line session (ms)" "$session_game" "$session_base" 1.5
compared "400,000 against 200,000 lines (ms)" "$session_double" "$session_single" 2.3
if [[ -n "$instructions_game" ]]; then
  compared "20,000-line session (instructions)" "$instructions_game" "$instructions_base" 1.5
fi
compared "length-60 guesses, 100,000 (ms)" "$guess60_game" "$guess60_base" 1.5
if [[ -n "$instructions_game" ]]; then
  compared "length-60, 10,000 (instructions)" "$guess60_instructions_game" "$guess60_instructions_base" 1.5
fi
compared "255-character lines, 50,000 (ms)" "$line255_game" "$line255_base" 1.5
if [[ -n "$instructions_game" ]]; then
  compared "255-character, 5,000 (instructions)" "$line255_instructions_game" "$line255_instructions_base" 1.5
fi
if [[ -s guess_bench.txt ]]; then
  row "evaluateGuess, length 15 (ns)" "$(guess_ns 15)" "" "" "" ""
  row "evaluateGuess, length 30 (ns)" "$(guess_ns 30)" "" "" "" ""
  row "evaluateGuess, length 60 (ns)" "$(guess_ns 60)" "" "" "" ""
  row "  length 60 against 30" "" "" "$(ratio "$(guess_ns 60)" "$(guess_ns 30)")" "<= 2.5" \
    "$(verdict "$(ratio "$(guess_ns 60)" "$(guess_ns 30)")" 2.5)"
else
  echo "(guess_bench not built: the per-guess figures are skipped)"
fi
compared "peak memory, start-up (kB)" "$rss_startup_game" "$rss_startup_base" 2
compared "peak memory, session (kB)" "$rss_session_game" "$rss_session_base" 2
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
if [[ -n "$flood_8mb" && -n "$flood_16mb" ]]; then
  row "pty: ESC [ + 8 MB digits (cpu s)" "$flood_8mb" "" "" "" ""
  row "  16 MB against 8 MB" "$flood_16mb" "" "$(ratio "$flood_16mb" "$flood_8mb")" "<= 2.3" \
    "$(verdict "$(ratio "$flood_16mb" "$flood_8mb")" 2.3)"
  row "pty: the same, no final byte" "$unended_8mb" "" "" "" ""
  row "  16 MB against 8 MB" "$unended_16mb" "" "$(ratio "$unended_16mb" "$unended_8mb")" "<= 2.3" \
    "$(verdict "$(ratio "$unended_16mb" "$unended_8mb")" 2.3)"
  row "pty: 1 MB refused paste (cpu s)" "$flood_paste" "" "" "< 2" \
    "$(verdict "$flood_paste" 1.999)"
else
  echo "(no /usr/bin/python3: the hostile-input figures are skipped)"
fi
