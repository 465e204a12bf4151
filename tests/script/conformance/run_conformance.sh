#!/usr/bin/env bash
# Runs every conformance script (the prelude joined in front) under our
# machine in a bare state (vmrun) and under stock lua5.1, each in its own
# fresh folder with TZ=UTC and LC_ALL=C, then checks:
#  - on our machine, every case has the value the dialect specifies;
#  - against lua5.1, every differing case is listed in
#    expected_differences.txt under its class, and every listed case still
#    differs. Scripts whose first line says "vm only" run on our machine only.
# The report goes to stdout and to REPORT.
# Usage: run_conformance.sh VMRUN SUITE_DIR [REPORT]
set -u
vmrun=$1
suite=$2
report=${3:-script_conformance_report.txt}

if ! command -v lua5.1 >/dev/null; then
  echo "script_conformance: lua5.1 is missing; install the Debian package lua5.1 (scripts/deps.sh does)"
  exit 1
fi
if [ ! -x "$vmrun" ]; then
  echo "script_conformance: no runner at $vmrun"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C
manifest="$work/manifest"
: >"$manifest"

# run NAME INTERPRETER... : runs the joined script in a fresh folder; leaves
# NAME.out, NAME.err and the exit status.
run() {
  local out=$1
  shift
  local dir="$work/run.$out"
  mkdir "$dir"
  cp "$work/joined.lua" "$dir/$name.lua"
  (cd "$dir" && "$@" "$name.lua" >"$work/$out.out" 2>"$work/$out.err" </dev/null)
  echo $?
}

for f in "$suite"/*.lua; do
  name=$(basename "$f" .lua)
  [ "$name" = prelude ] && continue
  cat "$suite/prelude.lua" "$f" >"$work/joined.lua"
  vmonly=0
  head -n 1 "$f" | grep -q "vm only" && vmonly=1
  ours_rc=$(run "$name.ours" "$vmrun")
  stock_rc=0
  if [ $vmonly -eq 0 ]; then
    stock_rc=$(run "$name.stock" lua5.1)
  else
    : >"$work/$name.stock.out"
    : >"$work/$name.stock.err"
  fi
  ours_err=$(head -n 1 "$work/$name.ours.err" | tr '\t' ' ')
  stock_err=$(head -n 1 "$work/$name.stock.err" | tr '\t' ' ')
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$vmonly" "$ours_rc" "$stock_rc" "$ours_err" "$stock_err" >>"$manifest"
done

awk -F '\t' -v work="$work" -v report="$report" -f "$suite/compare.awk" "$suite/expected_differences.txt" "$manifest"
