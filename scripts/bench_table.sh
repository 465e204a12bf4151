#!/usr/bin/env bash
# Prints the benchmark summary that `make bench` collects (bench/BenchSummary.h writes its lines:
# program, case, figure, aim, result; one line a bound) as one table, then how many aims are met and
# missed, and how many rows carry no aim.
set -euo pipefail
summary=${1:?usage: bench_table.sh SUMMARY_FILE}
if [[ ! -s "$summary" ]]; then
  echo "bench: no benchmark wrote a summary line"
  exit 0
fi
echo
echo "== every benchmark: the figure each aim judges (a ratio engine/anchor unless the aim names another),"
echo "   the aim, and whether the figure meets it"
awk -F'\t' '
  { program[NR] = $1; name[NR] = $2; figure[NR] = $3; aim[NR] = $4; result[NR] = $5; count[$5]++
    if (length($1 "/" $2) > width) width = length($1 "/" $2) }
  END {
    if (width > 72) width = 72
    printf "%-" width "s %9s  %-10s  %s\n", "benchmark/case", "figure", "result", "aim"
    for (i = 1; i <= NR; i++)
      printf "%-" width "s %9s  %-10s  %s\n", substr(program[i] "/" name[i], 1, width), figure[i], result[i], aim[i]
    aims = NR - count["no aim"]
    printf "\n%d rows, %d aims: %d met, %d missed", NR, aims, count["met"], count["missed"]
    for (r in count)
      if (r != "met" && r != "missed" && r != "no aim")
        printf ", %d %s", count[r], r
    printf "; %d rows with no aim\n", count["no aim"]
  }' "$summary"
