#!/usr/bin/env bash
# qvtool dict-dump on the dictionary tools' fixture: the kept words with their buckets (the top
# byte of zlib's crc32 of the upper-cased word), the skipped lengths 7 and 0xF0, the cut tail; the
# same through an archive; a refused name and a missing file.
set -euo pipefail
qvtool="$1"
writer="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "no \"$2\" in: $1"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$writer" "$work/words.dict" || fail "dictionary_write"
dump=$("$qvtool" dict-dump "$work/words.dict") || fail "dict-dump FILE"
has "$dump" 'header: 44 49 43 54'
has "$dump" 'record 0 at 4: length 3, "CAT", kept, bucket 8'
has "$dump" 'record 1 at 8: length 3, "dog", kept, bucket 23'
has "$dump" 'record 2 at 12: length 5, "HOUSE", kept, bucket 144'
has "$dump" 'record 3 at 18: length 7, "KITCHEN", skipped'
has "$dump" 'record 4 at 26: length 240, "ZZZZ'
has "$dump" 'record 5 at 267: length 6, "BARN", cut tail (4 of 6 bytes)'
has "$dump" 'records: 3 kept, 2 skipped, 1 cut'

"$qvtool" archive build "$work/words.qvarch" "words.dict=$work/words.dict" >/dev/null || fail "archive build"
archived=$("$qvtool" dict-dump --archive "$work/words.qvarch" words.dict) || fail "dict-dump --archive"
[ "$(tail -n +2 <<<"$archived")" = "$(tail -n +2 <<<"$dump")" ] || fail "the archive's dump differs: $archived"

set +e
"$qvtool" dict-dump --archive "$work/words.qvarch" ../words.dict >/dev/null 2>&1
[ $? -eq 2 ] || fail "a name outside the archive is a usage error"
"$qvtool" dict-dump "$work/missing.dict" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a missing file is unreadable"
set -e
echo "qvtool dict-dump: fixture checked as a file and in an archive"
