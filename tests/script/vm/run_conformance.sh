#!/usr/bin/env bash
# Runs every corpus script under vmrun and compares its standard output with
# stock lua5.1's (or with a checked-in NAME.expected where the dialect
# differs), then once more with a collector that steps at every check
# (setpause 0, setstepmul 1), which must print the same.
# Usage: run_conformance.sh VMRUN CORPUS_DIR
set -u
vmrun=$(readlink -f "$1")
corpus=$(readlink -f "$2")
# A compiler that refuses even an empty chunk fails the run with its own message.
if ! check=$("$vmrun" -p -e 'return' 2>&1); then
  echo "conformance: vmrun cannot compile an empty chunk: $check"
  exit 1
fi
# vmrun prints what its script prints and nothing else (no engine start-up lines), so its output
# compares with another interpreter's.
if ! check=$("$vmrun" -e 'local t = {} for i = 1, 1000 do t[i] = {i} end' 2>&1) || [ -n "$check" ]; then
  echo "conformance: vmrun printed more than its script: $check"
  exit 1
fi
if ! command -v lua5.1 >/dev/null; then
  echo "conformance: lua5.1 is missing (install the Debian package lua5.1)"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass=0
fail=0
report() {  # name, what, expected, got
  echo "FAIL $1 ($2)"
  diff <(printf '%s\n' "$3") <(printf '%s\n' "$4") | head -20
  fail=$((fail + 1))
}
for f in "$corpus"/*.lua; do
  name=$(basename "$f")
  if [ -f "${f%.lua}.expected" ]; then
    expected=$(cat "${f%.lua}.expected")
  else
    expected=$(cd "$corpus" && lua5.1 "$name" 2>/dev/null)
  fi
  got=$(cd "$corpus" && "$vmrun" "$name" 2>"$work/stderr")
  status=$?
  if [ $status -ne 0 ]; then
    report "$name" "exit $status: $(cat "$work/stderr")" "$expected" "$got"
    continue
  fi
  if [ "$got" != "$expected" ]; then
    report "$name" "output" "$expected" "$got"
    continue
  fi
  # Same text on one first line so that line numbers stay the same.
  { printf 'collectgarbage("setpause", 0) collectgarbage("setstepmul", 1) '; cat "$f"; } >"$work/$name"
  got=$(cd "$work" && "$vmrun" "$name" 2>"$work/stderr")
  status=$?
  if [ $status -ne 0 ] || [ "$got" != "$expected" ]; then
    report "$name" "tiny collector steps, exit $status: $(cat "$work/stderr")" "$expected" "$got"
    continue
  fi
  pass=$((pass + 1))
done
echo "$pass passed, $fail failed"
[ $fail -eq 0 ]
