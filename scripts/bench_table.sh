#!/usr/bin/env bash
# Prints the benchmark summary that `make bench` collects (bench/BenchSummary.h writes its lines:
# program, case, figure, aim, result, wall; one line a bound; scripts/bench_run.sh adds a line for a
# program that failed) as one table, then the failed rows again, then how many aims are met and missed,
# how many rows carry no aim and how many failed. Exits 1 when a row failed.
set -euo pipefail
summary=${1:?usage: bench_table.sh SUMMARY_FILE}
if [[ ! -s "$summary" ]]; then
  echo "bench: no benchmark wrote a summary line"
  exit 0
fi
echo
echo "== every benchmark: the figure each aim judges (a ratio engine/anchor unless the aim names another),"
echo "   beside a figure on instructions the wall-time ratio (reported, not judged), the result, and the"
echo "   aim, or why the case or the program failed"
awk -F'\t' '
  function line(i) {
    printf "%-" width "s %9s %7s  %-10s  %s\n", substr(program[i] "/" name[i], 1, width), figure[i], wall[i],
      result[i], aim[i]
  }
  { program[NR] = $1; name[NR] = $2; figure[NR] = $3; aim[NR] = $4; result[NR] = $5; wall[NR] = $6; count[$5]++
    if (length($1 "/" $2) > width) width = length($1 "/" $2) }
  END {
    if (width > 72) width = 72
    printf "%-" width "s %9s %7s  %-10s  %s\n", "benchmark/case", "figure", "wall", "result", "aim"
    for (i = 1; i <= NR; i++)
      line(i)
    if (count["failed"] > 0) {
      printf "\n== failed\n"
      for (i = 1; i <= NR; i++)
        if (result[i] == "failed")
          line(i)
    }
    aims = NR - count["no aim"] - count["failed"]
    printf "\n%d rows, %d aims: %d met, %d missed", NR, aims, count["met"], count["missed"]
    for (r in count)
      if (r != "met" && r != "missed" && r != "no aim" && r != "failed")
        printf ", %d %s", count[r], r
    printf "; %d rows with no aim; %d failed\n", count["no aim"], count["failed"]
    exit count["failed"] > 0 ? 1 : 0
  }' "$summary"
