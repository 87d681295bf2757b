#!/usr/bin/env bash
# Whatever bytes arrive on standard input, the program ends by itself: through
# the farewell, the break or a stop report, never by a crash or a hang.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Ends with status 0 or 1 within the time limit for `count` random inputs of
# up to `size` bytes, drawn from `alphabet` (a tr set) with a fixed seed.
survives_random_inputs() {
  local count="$1" size="$2" alphabet="$3" seed status
  with_score_file
  local pristine="$case_dir/pristine.hsc"
  cp "$case_dir/game/kalvoren.hsc" "$pristine"
  for ((seed = 1; seed <= count; seed++)); do
    # A name can be asked and the table saved; every run starts from the same file.
    cp "$pristine" "$case_dir/game/kalvoren.hsc"
    openssl enc -aes-128-ctr -nosalt -pass "pass:$seed" -in /dev/zero 2>/dev/null |
      LC_ALL=C tr -dc "$alphabet" | head -c "$((seed * 7919 % size + 1))" >"$case_dir/in"
    (cd "$case_dir/game" && timeout 20 "$KALVOREN" <"$case_dir/in" >"$case_dir/out" 2>"$case_dir/err")
    status=$?
    if ((status != 0 && status != 1)) || [[ -s $case_dir/err ]]; then
      cp "$case_dir/in" "${TMPDIR:-/tmp}/kalvoren-failing-input-$seed"
      fail "input $seed ended with status $status: $(head -c 300 "$case_dir/err"); kept as ${TMPDIR:-/tmp}/kalvoren-failing-input-$seed"
    fi
  done
}

any_bytes() {
  survives_random_inputs 40 4000 '\000-\377'
}

# Mostly the bytes of real play: letters, the command marks, line ends and
# the editing control bytes, so that commands, guesses and wins happen.
play_like_bytes() {
  survives_random_inputs 40 20000 'A-Ca-c\-\-\-\-\-$#&!0-9 \r\r\r\n\010\013\016\033"",'
}

command -v openssl >/dev/null || { echo "openssl is needed for the random inputs"; echo "0 passed, 0 failed, 2 skipped"; exit 77; }
run_case "random bytes of every kind end the program normally" any_bytes
run_case "random bytes shaped like play end the program normally" play_like_bytes
finish
