#!/usr/bin/env bash
# The Windows zip as a player gets it: one folder with kalvoren.exe, its
# default table, the README and the licence; a program that imports only
# the system's own DLLs; and, unpacked and run under wine, an installed
# game whose player's table is made under %LOCALAPPDATA% from the default.
source "$KALVOREN_SOURCE_DIR/tests/e2e/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
: "${KALVOREN_ZIP:?KALVOREN_ZIP must name the Windows zip}"
: "${KALVOREN_OBJDUMP:?KALVOREN_OBJDUMP must name mingw-w64 objdump}"

folder="kalvoren-${KALVOREN_ZIP##*/kalvoren-}"
folder="${folder%%-windows-*}"

unpack() {
  /usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$KALVOREN_ZIP" "$case_dir/unpacked" || fail "the zip cannot be unpacked"
  program_dir="$case_dir/unpacked/$folder"
}

holds_the_four_files() {
  require_python
  local listing expected
  listing="$(/usr/bin/python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$KALVOREN_ZIP")"
  expected="$(printf '%s\n' "$folder/" "$folder/LICENCE.txt" "$folder/README.md" "$folder/kalvoren.exe" "$folder/kalvoren.hsc")"
  [[ $listing == "$expected" ]] || fail "the zip holds: $listing"
  unpack
  cmp -s "$program_dir/kalvoren.hsc" "$KALVOREN_SOURCE_DIR/data/kalvoren.hsc" || fail "the default table differs from data/kalvoren.hsc"
}

imports_only_system_dlls() {
  require_python
  unpack
  local dll dlls
  dlls="$("$KALVOREN_OBJDUMP" -p "$program_dir/kalvoren.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')"
  [[ -n $dlls ]] || fail "no imports found in kalvoren.exe"
  for dll in $dlls; do
    case "${dll,,}" in
      kernel32.dll | user32.dll | msvcrt.dll) ;;
      *) fail "kalvoren.exe imports $dll, which is not one of Windows's own" ;;
    esac
  done
}

# Started outside its folder, the game takes the player's own table under
# %LOCALAPPDATA%, made from the default on first use; started in its own
# folder, the default there is still never the table written.
installed_game_uses_local_app_data() {
  require_python
  start_wine || skip "wine cannot start here"
  unpack
  local local_app_data
  local_app_data="$("$WINE" cmd /c 'echo %LOCALAPPDATA%' </dev/null | tr -d '\r')"
  local_app_data="$("$WINE" winepath -u "$local_app_data" 2>/dev/null </dev/null)"
  [[ -d $local_app_data ]] || fail "wine's %LOCALAPPDATA% is not a folder: '$local_app_data'"
  local own="$local_app_data/kalvoren/kalvoren.hsc"
  rm -rf "$local_app_data/kalvoren"
  (cd "$case_dir/game" && printf '!scores\r\n&exit\r\n' | "$WINE" "$program_dir/kalvoren.exe" >"$case_dir/out")
  (($? == 0)) || fail "the unpacked game did not end well: $(tr -d '\r' <"$case_dir/out" | tail -n 3)"
  cmp -s "$own" "$program_dir/kalvoren.hsc" || fail "no copy of the default at $own"
  grep -qa "High scores" "$case_dir/out" || fail "the list was not shown"
  [[ -z "$(ls -A "$case_dir/game")" ]] || fail "files were made in the working directory: $(ls -A "$case_dir/game")"
  [[ -z "$(ls -A "$local_app_data/kalvoren" | grep -v '^kalvoren.hsc$')" ]] || fail "files were left beside the player's table"
  # The player's table, not the default, is what a start in the program's
  # own folder reads: a change to it shows.
  local first
  first="$(head -n 1 "$own" | tr -d '\r')"
  sed -i "1s/^$first/Own/" "$own"
  (cd "$program_dir" && printf '!scores\r\n&exit\r\n' | "$WINE" "$program_dir/kalvoren.exe" >"$case_dir/out")
  grep -qa "   Own ---------- " "$case_dir/out" || fail "a start in the program's folder did not read the player's table: $(tr -d '\r' <"$case_dir/out" | tail -n 14)"
  cmp -s "$program_dir/kalvoren.hsc" "$KALVOREN_SOURCE_DIR/data/kalvoren.hsc" || fail "the default table was changed"
  rm -rf "$local_app_data/kalvoren"
}

run_case "the zip holds the program, its table, the README and the licence" holds_the_four_files
run_case "kalvoren.exe imports only Windows's own DLLs" imports_only_system_dlls
run_case "the installed game keeps the player's table under %LOCALAPPDATA%" installed_game_uses_local_app_data
finish
