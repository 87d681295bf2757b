#!/usr/bin/env bash
# SIGTERM at random moments of start-up, 200 times: from the program's exec
# to its first prompt, with the cursor-position request answered at once or
# never. Every time the terminal's settings come back as they were, and the
# cursor and scroll region too.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

restores_after_every_kill() {
  require_python
  with_score_file
  /usr/bin/python3 "$e2e_dir/startup_signals.py" "$KALVOREN" "$case_dir/game" "${STARTUP_SIGNAL_RUNS:-200}" \
    ${STARTUP_SIGNAL_SEED:-} >"$case_dir/report" 2>&1
  local status=$?
  # The measured start-up, the first failures and the summary.
  if (($(wc -l <"$case_dir/report") > 22)); then
    { head -n 21 "$case_dir/report"; echo "..."; tail -n 1 "$case_dir/report"; }
  else
    cat "$case_dir/report"
  fi | sed 's/^/    /' >&2
  ((status == 0)) || fail "the terminal was not restored after every SIGTERM (rerun a seed with STARTUP_SIGNAL_SEED)"
}

run_case "200 SIGTERMs during start-up: the terminal restored every time" restores_after_every_kill
finish
