#!/usr/bin/env bash
# Prints the benchmark summary that `make bench` collects (bench/BenchSummary.h writes its lines:
# program, case, ratio, aim, result) as one table, then the count of each result.
set -euo pipefail
summary=${1:?usage: bench_table.sh SUMMARY_FILE}
if [[ ! -s "$summary" ]]; then
  echo "bench: no benchmark wrote a summary line"
  exit 0
fi
echo
echo "== every benchmark: its ratio, its aim, and whether the ratio meets it"
awk -F'\t' '
  { program[NR] = $1; name[NR] = $2; ratio[NR] = $3; aim[NR] = $4; result[NR] = $5; count[$5]++
    if (length($1 "/" $2) > width) width = length($1 "/" $2) }
  END {
    if (width > 64) width = 64
    printf "%-" width "s %9s  %-8s  %s\n", "benchmark/case", "ratio", "result", "aim"
    for (i = 1; i <= NR; i++)
      printf "%-" width "s %9s  %-8s  %s\n", substr(program[i] "/" name[i], 1, width), ratio[i], result[i], aim[i]
    printf "\n%d cases:", NR
    for (r in count) printf " %d %s;", count[r], r
    printf "\n"
  }' "$summary"
