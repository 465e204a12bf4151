#!/usr/bin/env bash
# The runner and table of `make bench` (scripts/bench_run.sh, scripts/bench_table.sh) over stand-in
# programs: one writes met, missed and instruction rows, one a failed case of its own, one aborts before
# writing anything. The aborted program and the failed case are failed rows, listed again under the
# table and counted in its last line, and the runner exits 1; a run without a failure exits 0.
set -euo pipefail
scripts="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "no \"$2\" in: $1"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -c 0

cat >"$work/bench_good" <<'EOF'
#!/usr/bin/env bash
printf 'good\tFast\t1.1\t<= 1.3x\tmet\t\n' >>"$QV_BENCH_SUMMARY"
printf 'good\tSlow\t1.6\t<= 1.3x\tmissed\t\n' >>"$QV_BENCH_SUMMARY"
printf 'good\tCount instructions\t1.2\tinstructions <= 1.3x (callgrind)\tmet\t1.75\n' >>"$QV_BENCH_SUMMARY"
printf 'good\tNote\t0.9\t(report)\tno aim\t\n' >>"$QV_BENCH_SUMMARY"
EOF
cat >"$work/bench_case" <<'EOF'
#!/usr/bin/env bash
printf 'case\tOffer\t-\tthe engine side failed: the graph did not come up\tfailed\t\n' >>"$QV_BENCH_SUMMARY"
EOF
cat >"$work/bench_aborts" <<'EOF'
#!/usr/bin/env bash
echo "Running the cases"
echo 'type registration: "D3DMesh" asked for before the folders registered their types' >&2
kill -ABRT $$
EOF
chmod +x "$work"/bench_*

set +e
out=$("$scripts/bench_run.sh" "$work/summary.tsv" "$work/bench_good" "$work/bench_case" "$work/bench_aborts" 2>&1)
status=$?
set -e
out=$(tr -s ' ' <<<"$out") # the columns' widths are the table's business
[ "$status" -eq 1 ] || fail "a failed row must fail the run (exit $status): $out"
has "$out" "== $work/bench_aborts"
aborted='aborts/(program) - failed exit status 134 (SIGABRT): type registration: "D3DMesh" asked for before'
has "$out" "$aborted"
has "$out" 'case/Offer - failed the engine side failed: the graph did not come up'
has "$out" 'good/Count instructions 1.2 1.75 met instructions <= 1.3x (callgrind)'
has "$out" 'good/Slow 1.6 missed <= 1.3x'
# The failed rows again, after the table, before the count.
failed=$(sed -n '/^== failed$/,/^$/p' <<<"$out")
has "$failed" "$aborted"
has "$failed" 'case/Offer'
grep -qF 'good/' <<<"$failed" && fail "a row that did not fail is listed as failed: $failed"
last=$(tail -n 1 <<<"$out")
[ "$last" = "6 rows, 3 aims: 2 met, 1 missed; 1 rows with no aim; 2 failed" ] || fail "last line: $last"

out=$("$scripts/bench_run.sh" "$work/summary.tsv" "$work/bench_good" 2>&1) || fail "a run without failure fails: $out"
[ "$(tail -n 1 <<<"$out")" = "4 rows, 3 aims: 2 met, 1 missed; 1 rows with no aim; 0 failed" ] ||
  fail "last line of a run without failure: $(tail -n 1 <<<"$out")"
grep -qF '== failed' <<<"$out" && fail "a run without failure lists failed rows: $out"
echo "bench_run: failed programs and cases are failed rows, counted, and fail the run"
