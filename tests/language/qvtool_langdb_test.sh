#!/usr/bin/env bash
# qvtool langdb-dump on the packed demo's language databases: record 1001 of each, shown stripped.
set -euo pipefail
qvtool="$1"
archive="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "no \"$2\" in: $1"; }

english=$("$qvtool" langdb-dump --archive "$archive" english.langdb) || fail "langdb-dump english"
has "$english" 'english.langdb: older language database, 13 records'
has "$english" '1001 prefix "Hero" text "Hello there, traveller."'
has "$english" 'flags none animation "voice_hello.anm" voice "demo_line.vox"'
german=$("$qvtool" langdb-dump --archive "$archive" german.langdb) || fail "langdb-dump german"
has "$german" '1001 prefix "Held" text "Hallo, Reisender."'
has "$german" 'voice "demo_line_de.vox"'
set +e
"$qvtool" langdb-dump --archive "$archive" missing.langdb >/dev/null 2>&1
[ $? -ne 0 ] || fail "a missing database is reported"
"$qvtool" langdb-dump --archive "$archive" demo_line.chore >/dev/null 2>&1
[ $? -eq 2 ] || fail "a file of another kind is refused"
set -e
echo "qvtool langdb-dump: english.langdb and german.langdb checked"
