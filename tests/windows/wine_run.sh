#!/usr/bin/env bash
# Runs a Windows program under wine (wine_run.sh PROGRAM.exe ARGS...), the
# same in a console of its own on a pseudo-terminal (wine_run.sh --console
# PROGRAM.exe ARGS...), or a test script with $WINE set (wine_run.sh COMMAND
# ARGS...), with one prefix
# and one wineserver for the whole test run; exits 77 where wine cannot
# start here.
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
start_wine || { echo "wine cannot start here" >&2; exit 77; }
export WINE
if [[ $1 == --console ]]; then
  shift
  command -v script >/dev/null || { echo "script (bsdutils) is not installed" >&2; exit 77; }
  exec script -qec "$(printf '%q ' "$WINE" "$@")" /dev/null </dev/null
fi
if [[ $1 == *.exe ]]; then
  exec "$WINE" "$@"
fi
exec "$@"
