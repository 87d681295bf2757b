#!/usr/bin/env bash
# Runs a Windows program under wine with one prefix and one wineserver for
# the whole test run; exits 77 where wine cannot start here.
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
start_wine || exit 77
exec "$WINE" "$@"
