#!/usr/bin/env bash
# Builds and runs every test twice: in the debug build, then with the address
# and undefined-behaviour sanitizers; then the Windows program and its tests
# under wine; then builds the release program a
# player gets and runs the install test against it (cmake --install to a
# temporary prefix, the Debian package checked with dpkg-deb and lintian);
# then a short run of each fuzz target and the static checks. Every step runs
# even when one before it fails, so one run shows every failure; the exit
# status is non-zero if anything failed. Tests that cannot run here are
# reported as skipped and counted at the end.
#
# Under CI (CI=true; .ci/run sets it) every tool a test needs has been
# installed, so a skipped test fails the run, unless KALVOREN_MAY_SKIP (CTest
# names, separated by blanks) names it: .ci/run names there the tests whose
# tools it could not install.
#
# KALVOREN_RELEASE_WERROR=ON makes warnings errors in the release build too
# (CI sets it); KALVOREN_JOBS caps the parallel jobs (default: every core).
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${KALVOREN_JOBS:-$(nproc)}"
failed=()
skipped=()
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

for preset in debug sanitize; do
  echo "== $preset: configure and build"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --parallel "$jobs"; }; then
    failed+=("$preset build")
    continue
  fi
  echo "== $preset: tests"
  ctest --preset "$preset" --parallel "$jobs" 2>&1 | tee "$log"
  ((PIPESTATUS[0] == 0)) || failed+=("$preset tests")
  # CTest lists the tests that exited 77 (or GTEST_SKIP) as "(Skipped)".
  while read -r name; do
    skipped+=("$preset: $name")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
done

# kalvoren.exe cross-built by mingw-w64 with warnings as errors, and its
# tests under wine (one prefix and one wineserver for the run), compared
# with the debug build's program.
echo "== windows: configure, build and tests under wine"
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "skipped: mingw-w64 (g++-mingw-w64-x86-64) is not installed"
  skipped+=("windows build and tests")
elif cmake --preset windows -DKALVOREN_LINUX_PROGRAM="$root/build/debug/game/kalvoren" >/dev/null &&
  cmake --build --preset windows --parallel "$jobs"; then
  # The prefix is made once, before the tests start wine side by side.
  (export KALVOREN_WINEPREFIX="$root/build/windows/wineprefix" &&
    source tests/windows/wine_lib.sh && start_wine) >/dev/null 2>&1
  ctest --preset windows --parallel "$jobs" 2>&1 | tee "$log"
  ((PIPESTATUS[0] == 0)) || failed+=("windows tests")
  while read -r name; do
    skipped+=("windows: $name")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
else
  failed+=("windows build")
fi

echo "== release: configure and build"
if cmake --preset release -DKALVOREN_WERROR="${KALVOREN_RELEASE_WERROR:-OFF}" >/dev/null &&
  cmake --build --preset release --parallel "$jobs"; then
  echo "== release: install test"
  KALVOREN="$root/build/release/game/kalvoren" KALVOREN_SOURCE_DIR="$root" \
    KALVOREN_BUILD_DIR="$root/build/release" bash tests/e2e/install_test.sh
  case $? in
    0) ;;
    77) skipped+=("release: install test") ;;
    *) failed+=("release install test") ;;
  esac
else
  failed+=("release build")
fi

# These two need clang's tools; .ci/run installs them, elsewhere they are
# skipped with a word when missing.
echo "== fuzz targets, a few seconds each"
if command -v clang++ >/dev/null &&
  compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null; then
  bash scripts/fuzz.sh || failed+=("fuzz")
else
  echo "skipped: clang and its fuzzer runtime (libclang-rt-14-dev) are not installed"
  skipped+=("fuzz targets")
fi
echo "== static checks"
if command -v clang-format >/dev/null && command -v clang-tidy >/dev/null && command -v cppcheck >/dev/null; then
  bash scripts/check.sh || failed+=("static checks")
else
  echo "skipped: clang-format, clang-tidy or cppcheck is not installed"
  skipped+=("static checks")
fi

echo "== skipped: ${#skipped[@]}"
for name in "${skipped[@]}"; do
  echo "   $name"
  if [[ ${CI:-} == true && " ${KALVOREN_MAY_SKIP:-} " != *" ${name#*: } "* ]]; then
    failed+=("skipped under CI ($name)")
  fi
done
((${#skipped[@]} == 0)) ||
  echo "   (ctest --preset PRESET -R NAME --verbose shows why a test skipped)"
if ((${#failed[@]} > 0)); then
  echo "== failed: ${#failed[@]}"
  for name in "${failed[@]}"; do
    echo "   $name"
  done
  exit 1
fi
echo "== all tests passed in debug, sanitize, windows and release, fuzzing and static checks clean"
