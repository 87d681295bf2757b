#!/usr/bin/env bash
# The installed program and the Debian package: the files land in a game's
# layout, the program plays from any directory with the player's own table,
# and the package passes lintian.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

: "${KALVOREN_BUILD_DIR:?KALVOREN_BUILD_DIR must name the build directory}"

install_to() {
  cmake --install "$KALVOREN_BUILD_DIR" --prefix "$1" >"$case_dir/install.log" 2>&1 ||
    fail "cmake --install failed: $(tail -n 5 "$case_dir/install.log")"
}

# The files below a prefix (an install prefix or the package's /usr).
expect_installed_files() {
  local prefix="$1"
  [[ -x $prefix/games/kalvoren ]] || fail "no program at $prefix/games/kalvoren"
  cmp -s <(gzip -dc "$prefix/share/man/man6/kalvoren.6.gz") "$KALVOREN_BUILD_DIR/doc/kalvoren.6" ||
    fail "$prefix/share/man/man6/kalvoren.6.gz is missing or differs from the built page"
  cmp -s "$prefix/share/games/kalvoren/kalvoren.hsc" "$KALVOREN_SOURCE_DIR/data/kalvoren.hsc" ||
    fail "$prefix/share/games/kalvoren/kalvoren.hsc is missing or differs from data/kalvoren.hsc"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$prefix/share/doc/kalvoren/copyright" || fail "no machine-readable copyright file"
  gzip -dc "$prefix/share/doc/kalvoren/changelog.gz" | grep '^kalvoren (0.1b) ' >/dev/null ||
    fail "no changelog for 0.1b"
}

# A fresh home and data folder, and the program started in an empty folder
# with them.
player_environment() {
  mkdir -p "$case_dir/home" "$case_dir/data"
  echo "export HOME='$case_dir/home' XDG_DATA_HOME='$case_dir/data'"
}

installs_a_games_layout_and_uninstalls_it() {
  local prefix="$case_dir/prefix"
  install_to "$prefix"
  expect_installed_files "$prefix"
  cmake --build "$KALVOREN_BUILD_DIR" --target uninstall >"$case_dir/uninstall.log" 2>&1 ||
    fail "the uninstall target failed: $(tail -n 5 "$case_dir/uninstall.log")"
  local left
  left="$(find "$prefix" -type f)"
  [[ -z $left ]] || fail "uninstall left: $left"
}

wins_from_an_empty_folder_into_the_players_table() {
  local prefix="$case_dir/prefix"
  install_to "$prefix"
  KALVOREN="$prefix/games/kalvoren"
  start_game "$(player_environment)"
  wait_for_prompt
  win_by_trying_every_secret
  # The shipped table's worst score is 40: nine guesses always enter it.
  wait_for_last_row "What is your name?"
  enter_line "Newcomer"
  wait_for_text "  High scores"
  wait_for_prompt
  enter_line "&exit"
  wait_for_end
  expect_status 0
  expect_terminal_restored

  local table="$case_dir/data/kalvoren/kalvoren.hsc"
  grep -q "^Newcomer"$'\r'"\$" "$table" || fail "the win is not in $table"
  [[ $(stat -c %a "$case_dir/data/kalvoren") == 700 ]] || fail "$case_dir/data/kalvoren is not mode 700"
  [[ -z "$(ls -A "$case_dir/game")" ]] || fail "the game wrote into the folder it started in: $(ls -A "$case_dir/game")"
  cmp -s "$prefix/share/games/kalvoren/kalvoren.hsc" "$KALVOREN_SOURCE_DIR/data/kalvoren.hsc" ||
    fail "the installed default table changed"

  # Another empty folder lists the win.
  mkdir "$case_dir/elsewhere"
  printf '!scores\r&exit\r' >"$case_dir/in"
  (cd "$case_dir/elsewhere" && eval "$(player_environment)" &&
    timeout 20 "$prefix/games/kalvoren" <"$case_dir/in" >"$case_dir/out" 2>&1)
  grep -qa "   Newcomer ---------- $guesses " "$case_dir/out" ||
    fail "a start elsewhere does not list the win: $(tr -d '\r' <"$case_dir/out" | head -n 30)"
}

manual_page_renders() {
  command -v man >/dev/null || skip "man is not installed"
  local prefix="$case_dir/prefix"
  install_to "$prefix"
  # --warnings passes groff's warnings on; a clean page has none.
  MANWIDTH=80 man --warnings -l "$prefix/share/man/man6/kalvoren.6.gz" >"$case_dir/page" 2>"$case_dir/page-errors"
  local status=$?
  ((status == 0)) || fail "man -l ended with status $status: $(head -n 5 "$case_dir/page-errors")"
  [[ ! -s $case_dir/page-errors ]] || fail "man -l warns: $(head -n 5 "$case_dir/page-errors")"
  grep -q '^KALVOREN(6)' "$case_dir/page" || fail "the page has no KALVOREN(6) heading"
  grep -q 'Kalvoren 0.1b' "$case_dir/page" || fail "the page does not name version 0.1b"
  local section
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "COMMANDS AND KEYS" FILES ENVIRONMENT \
    "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" "$case_dir/page" || fail "the page has no $section section"
  done
  grep -q 'iconv -f CP437' "$case_dir/page" || fail "the examples do not show iconv -f CP437"
}

packages_passes_lintian_and_plays_from_the_package() {
  command -v cpack >/dev/null || skip "cpack is not installed"
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
  local packages="$case_dir/packages"
  cpack -G DEB -B "$packages" --config "$KALVOREN_BUILD_DIR/CPackConfig.cmake" >"$case_dir/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -n 5 "$case_dir/cpack.log")"
  local debs=("$packages"/kalvoren_*.deb)
  [[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "expected one kalvoren_*.deb in $packages, found: ${debs[*]}"
  local deb="${debs[0]}"

  local field
  for field in "Package kalvoren" "Version 0.1b" "Section games"; do
    [[ "$(dpkg-deb -f "$deb" "${field% *}")" == "${field#* }" ]] ||
      fail "package field ${field% *} is '$(dpkg-deb -f "$deb" "${field% *}")'"
  done
  [[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ]] || fail "the package has no long description"
  # Depends follows the libraries the program loads: the release program has
  # the C++ runtime linked in, a debug build does not.
  field="$(dpkg-deb -f "$deb" Depends)"
  [[ $field == *libc6* ]] || fail "package depends on '$field', expected libc6"

  local files
  files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)"
  [[ $files == "$(printf '%s\n' ./usr/games/kalvoren ./usr/share/doc/kalvoren/changelog.gz \
    ./usr/share/doc/kalvoren/copyright ./usr/share/games/kalvoren/kalvoren.hsc \
    ./usr/share/man/man6/kalvoren.6.gz)" ]] || fail "the package holds: $files"

  if command -v lintian >/dev/null; then
    lintian --allow-root "$deb" >"$case_dir/lintian" 2>&1
    [[ ! -s $case_dir/lintian ]] || fail "lintian: $(head -n 10 "$case_dir/lintian")"
  else
    echo "    lintian is not installed: the package is not checked by it" >&2
  fi

  local root="$case_dir/unpacked"
  dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
  expect_installed_files "$root/usr"
  [[ "$("$root/usr/games/kalvoren" --version)" == "kalvoren 0.1b" ]] || fail "the packaged program's --version"
  mkdir "$case_dir/elsewhere"
  printf '!scores\r&exit\r' >"$case_dir/in"
  (cd "$case_dir/elsewhere" && eval "$(player_environment)" &&
    timeout 20 "$root/usr/games/kalvoren" <"$case_dir/in" >"$case_dir/out" 2>&1) ||
    fail "the packaged program did not play: $(head -c 300 "$case_dir/out")"
  cmp -s "$case_dir/data/kalvoren/kalvoren.hsc" "$KALVOREN_SOURCE_DIR/data/kalvoren.hsc" ||
    fail "the packaged program made no copy of its default table"
}

run_case "cmake --install puts a game's layout under the prefix; uninstall removes it" \
  installs_a_games_layout_and_uninstalls_it
run_case "installed, a win from an empty folder goes to \$XDG_DATA_HOME/kalvoren and is listed elsewhere" \
  wins_from_an_empty_folder_into_the_players_table
run_case "the installed manual page renders every section with man -l" manual_page_renders
run_case "cpack builds a .deb that lintian passes and whose unpacked program plays" \
  packages_passes_lintian_and_plays_from_the_package
finish
