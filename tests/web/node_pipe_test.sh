#!/usr/bin/env bash
# The WebAssembly build of the core, run by Node with the host's standard
# input and output, through the redirected cases of the native program
# (tests/e2e/pipe_test.sh): the same bytes out, the same exit status.
# Skipped (77) where Emscripten or Node is missing.
set -uo pipefail
: "${KALVOREN_SOURCE_DIR:?}" "${KALVOREN_BUILD_DIR:?}"

for tool in emcmake em++ node; do
  command -v "$tool" >/dev/null || {
    echo "skipped: $tool is not installed"
    exit 77
  }
done

work="$KALVOREN_BUILD_DIR/tests/web"
mkdir -p "$work"
KALVOREN_WEB_DIR="$work/page" bash "$KALVOREN_SOURCE_DIR/scripts/web.sh" node || exit 1
program="$work/page-node/game/kalvoren.js"
printf '#!/bin/sh\nexec node "%s" "$@"\n' "$program" >"$work/kalvoren-node"
chmod +x "$work/kalvoren-node"
KALVOREN="$work/kalvoren-node" exec bash "$KALVOREN_SOURCE_DIR/tests/e2e/pipe_test.sh"
