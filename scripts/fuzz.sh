#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang with the address and
# undefined-behaviour sanitizers) and runs each of them for the given number
# of seconds (default 10), all at the same time, each on a copy of its seed
# corpus in a scratch directory so that the corpus in the repository stays
# small. Fails when the build fails or any target finds a crash, a hang or a
# broken check; the input that did it is kept in build/fuzz/artifacts/.
#
#   scripts/fuzz.sh          # quick run, as scripts/test.sh does it
#   scripts/fuzz.sh 600      # a long run: ten minutes per target
set -uo pipefail

seconds="${1:-10}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: scripts/fuzz.sh [seconds per target]" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1

# The build stays quiet unless it fails, and then its whole output is shown.
log="$(mktemp)"
if ! { cmake --preset fuzz && cmake --build --preset fuzz --parallel "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "fuzz.sh: the build failed" >&2
  exit 1
fi
rm -f "$log"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
artifacts="$root/build/fuzz/artifacts"
mkdir -p "$artifacts"

targets=()
for corpus in tests/fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done

pids=()
for name in "${targets[@]}"; do
  program="build/fuzz/tests/fuzz/${name}_fuzz"
  if [[ ! -x "$program" ]]; then
    echo "fuzz.sh: no program $program for corpus $name" >&2
    exit 1
  fi
  mkdir -p "$scratch/corpus/$name" "$scratch/tmp/$name"
  cp -R "tests/fuzz/corpus/$name/." "$scratch/corpus/$name/"
  # TMPDIR keeps the files a target plays with (the dialogue's score file)
  # out of the corpus and inside the scratch directory.
  TMPDIR="$scratch/tmp/$name" "$program" \
    -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/${name}-" "$scratch/corpus/$name" \
    >"$scratch/$name.log" 2>&1 &
  pids+=($!)
done

failed=()
for index in "${!targets[@]}"; do
  name="${targets[$index]}"
  if wait "${pids[$index]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")"
    echo "fuzz $name: ${runs:-?} runs in ${seconds} s, no faults"
  else
    echo "fuzz $name: FAILED; the end of its log:"
    tail -n 40 "$scratch/$name.log"
    failed+=("$name")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz.sh: faults in ${failed[*]}; inputs in $artifacts" >&2
  exit 1
fi
