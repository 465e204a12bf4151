#!/usr/bin/env bash
# Runs the benchmark programs `make bench` names, one after the other, each appending its rows to
# SUMMARY (bench/BenchSummary.h, through QV_BENCH_SUMMARY), then prints the table (bench_table.sh) and
# exits as it does: 1 when a row failed. A program that exits with a status other than 0 (a crash, an
# abort) adds a row "failed" naming its status and the last line it wrote to its error output, so that
# it shows even when it wrote no row of its own.
set -uo pipefail
summary=${1:?usage: bench_run.sh SUMMARY PROGRAM...}
shift
summary=$(realpath -m "$summary")
rm -f "$summary"
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# "exit status N", with the signal's name when a signal ended the program (a shell reports 128 + N).
status_text() {
  local status=$1 text="exit status $1" signal
  if ((status > 128)) && signal=$(kill -l $((status - 128)) 2>/dev/null); then
    text+=" (SIG$signal)"
  fi
  echo "$text"
}

for program in "$@"; do
  echo "== $program"
  # The error output goes on to the terminal and into a file, whose last line tells why a program
  # stopped; the standard output goes straight on.
  { QV_BENCH_SUMMARY=$summary "$program" 2>&1 1>&3 3>&- | tee "$errors" >&2; } 3>&1
  status=${PIPESTATUS[0]}
  if ((status != 0)); then
    name=$(basename "$program")
    why=$(status_text "$status")
    last=$(grep -v '^[[:space:]]*$' "$errors" | tail -n 1 | tr '\t\r' '  ' | cut -c 1-300)
    [[ -n "$last" ]] && why+=": $last"
    printf '%s\t(program)\t-\t%s\tfailed\t\n' "${name#bench_}" "$why" >>"$summary"
  fi
done
exec "$(dirname "$0")/bench_table.sh" "$summary"
