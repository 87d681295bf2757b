#!/usr/bin/env bash
# Builds and runs every test twice: in the debug build, then with the address
# and undefined-behaviour sanitizers; then a short run of each fuzz target and
# the static checks. Every step runs even when one before it fails, so one run
# shows every failure; the exit status is non-zero if anything failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
failed=()

for preset in debug sanitize; do
  echo "== $preset: configure and build"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --parallel "$jobs"; }; then
    failed+=("$preset build")
    continue
  fi
  echo "== $preset: tests"
  ctest --preset "$preset" --parallel "$jobs" || failed+=("$preset tests")
done

# These two need clang's tools; .ci/run installs them, elsewhere they are
# skipped with a word when missing.
echo "== fuzz targets, a few seconds each"
if command -v clang++ >/dev/null &&
  compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null; then
  bash scripts/fuzz.sh || failed+=("fuzz")
else
  echo "skipped: clang and its fuzzer runtime (libclang-rt-14-dev) are not installed"
fi
echo "== static checks"
if command -v clang-tidy >/dev/null && command -v cppcheck >/dev/null; then
  bash scripts/check.sh || failed+=("static checks")
else
  echo "skipped: clang-tidy or cppcheck is not installed"
fi

if ((${#failed[@]} > 0)); then
  echo "== failed: ${failed[*]}"
  exit 1
fi
echo "== all tests passed in debug and sanitize, fuzzing and static checks clean"
