#!/usr/bin/env bash
# kalvoren.exe under wine with redirected input and output, byte for byte
# against the Linux program ($KALVOREN) on the same input and the same score
# file: binary streams both ways (CR LF and LF kept, 1Ah an ordinary byte),
# the stop reports, the exit status, and the table left behind.
source "$KALVOREN_SOURCE_DIR/tests/e2e/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
: "${KALVOREN_EXE:?KALVOREN_EXE must name the Windows program}"
[[ -x $KALVOREN ]] || { echo "no Linux program at $KALVOREN to compare with" >&2; exit 77; }

# Input bytes (printf formats) whose output does not depend on the secret.
inputs=(
  '&exit\r\n'
  '&exit\n'
  '!help\r\n!keys\r\n!scores\r\n&exit\r\n'
  '-abc\x08d\r\n-abc\x0bx\r&EXIT\r'
  'a,b\r\n1,2,3\r\n\x1a\x1a\r\nname\x1aend\n&exit\n'
  '&new\n#6\n$az\n#0\n#99\n$zz\n&exit\n'
  '\xb2\xdb\xfb\xec\xf9\xff\x01\x04\x7f\r\n&exit\r\n'
  "$(printf 'x%.0s' {1..300})\\r\\n&exit\\r\\n"
  '-abc'
  ''
)

same_bytes_as_linux() {
  start_wine || skip "wine cannot start here"
  local input index=0
  for input in "${inputs[@]}"; do
    mkdir -p "$case_dir/linux" "$case_dir/windows"
    cp "$KALVOREN_SOURCE_DIR/data/kalvoren.hsc" "$case_dir/linux/"
    cp "$KALVOREN_SOURCE_DIR/data/kalvoren.hsc" "$case_dir/windows/"
    printf -- "$input" >"$case_dir/in"
    (cd "$case_dir/linux" && timeout 60 "$KALVOREN" <"$case_dir/in" >"$case_dir/linux.out" 2>"$case_dir/linux.err")
    local linux_status=$?
    (cd "$case_dir/windows" && timeout 60 "$WINE" "$KALVOREN_EXE" <"$case_dir/in" >"$case_dir/windows.out" 2>"$case_dir/windows.err")
    local windows_status=$?
    ((linux_status == windows_status)) ||
      fail "input $index ('${input:0:40}'): exit status $windows_status under wine, $linux_status on Linux"
    cmp -s "$case_dir/linux.out" "$case_dir/windows.out" ||
      fail "input $index ('${input:0:40}'): the output differs: $(cmp "$case_dir/linux.out" "$case_dir/windows.out" 2>&1)"
    cmp -s "$case_dir/linux/kalvoren.hsc" "$case_dir/windows/kalvoren.hsc" ||
      fail "input $index: the score files differ afterwards"
    rm -rf "$case_dir/linux" "$case_dir/windows"
    ((index += 1))
  done
}

missing_table_reported_alike() {
  start_wine || skip "wine cannot start here"
  mkdir -p "$case_dir/linux" "$case_dir/windows"
  (cd "$case_dir/linux" && printf '&exit\r\n' | "$KALVOREN" >"$case_dir/linux.out")
  local linux_status=$?
  (cd "$case_dir/windows" && printf '&exit\r\n' | "$WINE" "$KALVOREN_EXE" >"$case_dir/windows.out")
  local windows_status=$?
  ((linux_status == windows_status)) || fail "exit status $windows_status under wine, $linux_status on Linux"
  cmp "$case_dir/linux.out" "$case_dir/windows.out" || fail "the reports differ"
  [[ ! -e $case_dir/windows/kalvoren.hsc ]] || fail "a table was made in the working directory"
}

# Standard output closed by its reader: the game ends without a message,
# as on Linux.
reader_gone() {
  start_wine || skip "wine cannot start here"
  with_score_file
  local errors
  errors="$(cd "$case_dir/game" && { yes '!help' | head -c 200000 | "$WINE" "$KALVOREN_EXE" | head -c 10 >/dev/null; } 2>&1)"
  [[ -z $errors ]] || fail "messages after the reader went: $errors"
}

run_case "redirected runs: the same bytes, status and table as on Linux" same_bytes_as_linux
run_case "no score file: the same report as on Linux" missing_table_reported_alike
run_case "a reader that goes away ends the game quietly" reader_gone
finish
