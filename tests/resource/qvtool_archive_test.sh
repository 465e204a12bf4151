#!/usr/bin/env bash
# qvtool archive: build, ls, cat, add and rm on archives in a scratch folder.
set -euo pipefail
qvtool="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'alpha bytes' > a.txt
head -c 200000 /dev/zero | tr '\0' 'q' > big.txt
"$qvtool" archive build plain.qvarch a.txt Big.Name=big.txt 2>/dev/null
"$qvtool" archive ls plain.qvarch > ls.out 2>/dev/null
grep -q '^version: 9$' ls.out || fail "ls version"
grep -q '^layout: plain$' ls.out || fail "ls layout"
grep -q ' 11  a.txt$' ls.out || fail "ls entry a.txt"
grep -q ' 200000  Big.Name$' ls.out || fail "ls entry with the given name"
[ "$("$qvtool" archive cat plain.qvarch A.TXT 2>/dev/null)" = "alpha bytes" ] || fail "cat"

"$qvtool" archive build chunked.qvarch --version 8 --chunked --chunk-kb 16 --raw-chunk 2 --encipher \
    --no-size-blocks --code-tree walk:3 --code-tree run a.txt big.txt 2>/dev/null
"$qvtool" archive ls chunked.qvarch > ls2.out 2>/dev/null
grep -q '^layout: chunked, 16 KB chunks, 13 chunks$' ls2.out || fail "chunked layout"
grep -q '^flags: enciphered no-size-blocks code-tree(2 symbols)$' ls2.out || fail "chunked flags"
"$qvtool" archive cat chunked.qvarch big.txt 2>/dev/null | cmp -s - big.txt || fail "chunked cat"

printf 'replaced' > r.txt
"$qvtool" archive add plain.qvarch r.txt a.txt 2>/dev/null
"$qvtool" archive add plain.qvarch r.txt extra.prop 2>/dev/null
[ "$("$qvtool" archive cat plain.qvarch a.txt 2>/dev/null)" = "replaced" ] || fail "add replaces"
[ "$("$qvtool" archive cat plain.qvarch extra.prop 2>/dev/null)" = "replaced" ] || fail "add appends"
"$qvtool" archive rm plain.qvarch big.name 2>/dev/null
"$qvtool" archive ls plain.qvarch 2>/dev/null | grep -q '^entries: 2$' || fail "rm"
if "$qvtool" archive rm chunked.qvarch a.txt 2>err.out; then fail "rm on a chunked archive"; fi
grep -q 'chunked archives are read-only' err.out || fail "rm refusal names the reason"
if "$qvtool" archive cat plain.qvarch missing.prop >/dev/null 2>&1; then fail "cat of a missing entry"; fi
printf 'not an archive' > junk.qvarch
if "$qvtool" archive ls junk.qvarch >/dev/null 2>err.out; then fail "ls of a damaged archive"; fi
grep -q 'archive "junk.qvarch"' err.out || fail "damaged archive line"
echo "qvtool archive: all checks passed"
