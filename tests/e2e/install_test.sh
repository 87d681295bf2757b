#!/usr/bin/env bash
# The installed program and the Debian package: the files land where the
# install rules put them, and the program plays from there.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

: "${KALVOREN_BUILD_DIR:?KALVOREN_BUILD_DIR must name the build directory}"

# The three files below a prefix (an install prefix or the package's /usr):
# the program, the manual page and the default score file as shipped.
expect_installed_files() {
  local prefix="$1"
  [[ -x $prefix/bin/kalvoren ]] || fail "no program at $prefix/bin/kalvoren"
  cmp -s "$prefix/share/man/man6/kalvoren.6" "$KALVOREN_SOURCE_DIR/doc/kalvoren.6" ||
    fail "$prefix/share/man/man6/kalvoren.6 is missing or differs from doc/kalvoren.6"
  cmp -s "$prefix/share/kalvoren/kalvoren.hsc" "$KALVOREN_SOURCE_DIR/data/kalvoren.hsc" ||
    fail "$prefix/share/kalvoren/kalvoren.hsc is missing or differs from data/kalvoren.hsc"
}

# Runs the program below a prefix in a fresh directory holding a copy of the
# installed score file, input and output redirected, and ends it with &exit.
expect_program_plays() {
  local prefix="$1" game
  game="$(mktemp -d "$case_dir/game.XXXXXX")"
  cp "$prefix/share/kalvoren/kalvoren.hsc" "$game/" || fail "cannot copy the installed score file"
  printf '&exit\r' >"$case_dir/in"
  (cd "$game" && timeout 20 "$prefix/bin/kalvoren" <"$case_dir/in" >"$game/out" 2>"$game/err")
  local status=$?
  ((status == 0)) || fail "$prefix/bin/kalvoren ended with status $status: $(head -c 300 "$game/err")"
  printf '\r\n       Kalvoren 0.1b\r\n' >"$case_dir/expected-start"
  cmp -s -n "$(stat -c %s "$case_dir/expected-start")" "$case_dir/expected-start" "$game/out" ||
    fail "the output does not begin with the empty line and the title: $(head -c 60 "$game/out" | od -An -c | head -n 3)"
}

installs_and_plays() {
  local prefix="$case_dir/prefix"
  cmake --install "$KALVOREN_BUILD_DIR" --prefix "$prefix" >"$case_dir/install.log" 2>&1 ||
    fail "cmake --install failed: $(tail -n 5 "$case_dir/install.log")"
  expect_installed_files "$prefix"
  expect_program_plays "$prefix"
}

manual_page_renders() {
  command -v man >/dev/null || skip "man is not installed"
  local prefix="$case_dir/prefix"
  cmake --install "$KALVOREN_BUILD_DIR" --prefix "$prefix" >/dev/null 2>&1 || fail "cmake --install failed"
  # --warnings passes groff's warnings on; a clean page has none.
  MANWIDTH=80 man --warnings -l "$prefix/share/man/man6/kalvoren.6" >"$case_dir/page" 2>"$case_dir/page-errors"
  local status=$?
  ((status == 0)) || fail "man -l ended with status $status: $(head -n 5 "$case_dir/page-errors")"
  [[ ! -s $case_dir/page-errors ]] || fail "man -l warns: $(head -n 5 "$case_dir/page-errors")"
  grep -q '^KALVOREN(6)' "$case_dir/page" || fail "the page has no KALVOREN(6) heading"
  grep -q 'kalvoren - a code-breaking game' "$case_dir/page" || fail "the page has no NAME line"
}

packages_and_plays_from_the_package() {
  command -v cpack >/dev/null || skip "cpack is not installed"
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
  local packages="$case_dir/packages"
  cpack -G DEB -B "$packages" --config "$KALVOREN_BUILD_DIR/CPackConfig.cmake" >"$case_dir/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -n 5 "$case_dir/cpack.log")"
  local debs=("$packages"/kalvoren_*.deb)
  [[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "expected one kalvoren_*.deb in $packages, found: ${debs[*]}"
  local deb="${debs[0]}"

  local field
  field="$(dpkg-deb -f "$deb" Package)"
  [[ $field == kalvoren ]] || fail "package name '$field'"
  field="$(dpkg-deb -f "$deb" Section)"
  [[ $field == games ]] || fail "package section '$field'"
  field="$(dpkg-deb -f "$deb" Depends)"
  [[ $field == *libc6* && $field == *libstdc++6* ]] || fail "package depends on '$field', expected libc6 and libstdc++6"

  # Exactly the three files, all below /usr.
  local files
  files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)"
  [[ $files == "$(printf '%s\n' ./usr/bin/kalvoren ./usr/share/kalvoren/kalvoren.hsc ./usr/share/man/man6/kalvoren.6)" ]] ||
    fail "the package holds: $files"

  local root="$case_dir/unpacked"
  dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
  expect_installed_files "$root/usr"
  expect_program_plays "$root/usr"
}

run_case "cmake --install: program, manual page, score file; the program plays" installs_and_plays
run_case "the installed manual page renders with man -l" manual_page_renders
run_case "cpack builds a .deb whose unpacked program plays" packages_and_plays_from_the_package
finish
