#!/usr/bin/env bash
# Builds the optimised program and starts it in ./play, which keeps its own
# score file: the shipped default is copied there only the first time, so the
# wins recorded in it survive rebuilds.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# Only the program is built, not the tests; the build stays quiet unless it
# fails, and then its whole output is shown. The first build takes a while,
# so it says so, and the line is blanked again before the game starts.
program=build/release/game/kalvoren
progress="Building kalvoren (first time only)..."
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
shown=0
if [[ ! -x $program ]]; then
  if [[ -t 2 ]]; then
    printf '%s' "$progress" >&2
    shown=1
  else
    echo "$progress" >&2
  fi
fi
if ! { cmake --preset release && cmake --build --preset release --target kalvoren --parallel "$(nproc)"; } >"$log" 2>&1; then
  ((shown)) && echo >&2
  cat "$log" >&2
  echo "play.sh: the build failed" >&2
  exit 1
fi
if ((shown)); then
  # Blanks, not an escape sequence: any terminal takes them.
  printf '\r%*s\r' "${#progress}" "" >&2
fi
rm -f "$log"
trap - EXIT

mkdir -p play
if [[ ! -e play/kalvoren.hsc ]]; then
  cp data/kalvoren.hsc play/kalvoren.hsc
fi
cd play
exec "../$program" "$@"
