#!/usr/bin/env bash
# qvtool ptable-dump on the packed demo's "mouth.ptable": the name and each stored entry.
set -euo pipefail
qvtool="$1"
archive="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "no \"$2\" in: $1"; }

dump=$("$qvtool" ptable-dump --archive "$archive" mouth.ptable) || fail "ptable-dump"
has "$dump" 'phoneme table "mouth.ptable"'
has "$dump" 'AA       animation "mouth_aa.anm" chore "" priority 0'
has "$dump" 'EE       animation "mouth_ee.anm" chore "" priority 0'
has "$dump" 'MM       animation "mouth_mm.anm" chore "" priority 0'
has "$dump" 'FV       animation "" chore "mouth_fv.chore" priority 0'
has "$dump" 'Default  animation "mouth_rest.anm" chore "" priority 0'
set +e
"$qvtool" ptable-dump --archive "$archive" missing.ptable >/dev/null 2>&1
[ $? -ne 0 ] || fail "a missing table is reported"
set -e
echo "qvtool ptable-dump: mouth.ptable checked"
