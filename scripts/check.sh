#!/usr/bin/env bash
# Static checks: clang-format (.clang-format, over every C++ file of the
# tree), clang-tidy (the checks in .clang-tidy, every finding an error), the
# layers of the folders (scripts/check_layers.py) and cppcheck over the
# program's sources and the unit tests. Exits non-zero when
# any of them reports anything.
#
# The build directory only needs configuring, for compile_commands.json; it is
# build/check unless KALVOREN_CHECK_BUILD_DIR names another.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALVOREN_CHECK_BUILD_DIR:-$root/build/check}"
jobs="$(nproc)"
clang_tidy="$(command -v clang-tidy-14 || command -v clang-tidy)" || {
  echo "check: clang-tidy is not installed" >&2
  exit 2
}
clang_format="$(command -v clang-format-14 || command -v clang-format)" || {
  echo "check: clang-format is not installed" >&2
  exit 2
}
command -v cppcheck >/dev/null || {
  echo "check: cppcheck is not installed" >&2
  exit 2
}
failed=()

echo "== clang-format ($(basename "$clang_format"))"
# The tracked files when this is a git checkout, else every C++ file but the
# build trees.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t formatted < <(git -C "$root" ls-files -- '*.cpp' '*.h' | sed "s|^|$root/|")
else
  mapfile -t formatted < <(find "$root" -path "$root/build" -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
if ! "$clang_format" --dry-run -Werror "${formatted[@]}"; then
  failed+=(clang-format)
fi

echo "== configure $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DBUILD_TESTING=ON -DKALVOREN_BUILD_BENCHMARKS=OFF >/dev/null || exit 2

# Every test program compiles tests/support/test_support.cpp again; clang-tidy
# would check it once per compile command, so the database it reads keeps the
# first command of each file only.
tidy_db="$build/tidy"
mkdir -p "$tidy_db"
cat >"$tidy_db/unique.cmake" <<'EOF'
cmake_minimum_required(VERSION 3.25)
file(READ "${input}" database)
string(JSON count LENGTH "${database}")
math(EXPR last "${count} - 1")
set(seen "")
set(entries "")
foreach(index RANGE ${last})
  string(JSON entry GET "${database}" ${index})
  string(JSON source GET "${entry}" file)
  if(NOT source IN_LIST seen)
    list(APPEND seen "${source}")
    string(APPEND entries "${separator}${entry}")
    set(separator ",\n")
  endif()
endforeach()
file(WRITE "${output}" "[\n${entries}\n]\n")
file(WRITE "${sources}" "")
foreach(source IN LISTS seen)
  file(APPEND "${sources}" "${source}\n")
endforeach()
EOF
cmake -Dinput="$build/compile_commands.json" -Doutput="$tidy_db/compile_commands.json" \
  -Dsources="$tidy_db/sources" -P "$tidy_db/unique.cmake" || exit 2

# Our folders only: not the build tree's own files.
folders=(text screen terminal input game scores screens)
mapfile -t sources < <(grep -E "^$root/($(IFS='|'; echo "${folders[*]}")|tests)/" "$tidy_db/sources")

echo "== clang-tidy ($(basename "$clang_tidy"), ${#sources[@]} files)"
# clang-tidy prints the findings on standard output and its counts of
# suppressed warnings on standard error; only the findings matter.
if ! printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P "$jobs" "$clang_tidy" -p "$tidy_db" --quiet 2>/dev/null; then
  failed+=(clang-tidy)
fi

echo "== layers (every include runs downward)"
if ! /usr/bin/python3 "$root/scripts/check_layers.py" "$root"; then
  failed+=(layers)
fi

echo "== cppcheck"
if ! cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr \
  --std=c++20 --language=c++ --library=googletest --quiet -j "$jobs" \
  -I "$root" -I "$root/tests" \
  "${folders[@]/#/$root/}" "${folders[@]/#/$root/tests/}" "$root/tests/support"; then
  failed+=(cppcheck)
fi

if ((${#failed[@]} > 0)); then
  echo "== findings from: ${failed[*]}"
  exit 1
fi
echo "== no findings"
