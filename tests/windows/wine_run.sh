#!/usr/bin/env bash
# Runs a Windows program under wine (wine_run.sh PROGRAM.exe ARGS...), or a
# test script with $WINE set (wine_run.sh COMMAND ARGS...), with one prefix
# and one wineserver for the whole test run; exits 77 where wine cannot
# start here.
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
start_wine || { echo "wine cannot start here" >&2; exit 77; }
export WINE
if [[ $1 == *.exe ]]; then
  exec "$WINE" "$@"
fi
exec "$@"
