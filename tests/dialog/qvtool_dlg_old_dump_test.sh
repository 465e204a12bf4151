#!/usr/bin/env bash
# qvtool dlg-old-dump on the dialog tools' sample file: the lists, the tree with modes by name, links,
# triggers and language ids; an orphan removed by the load shows as a console line; the demo's file
# read from inside its archive.
set -euo pipefail
qvtool="$1"
dlg_write="$2"
work="$3"
archive="$4"
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "no \"$2\" in: $1"; }

rm -rf "$work" && mkdir -p "$work"
"$dlg_write" "$work/sample.dlg" || fail "dlg_write"
"$dlg_write" "$work/orphan.dlg" --orphan || fail "dlg_write --orphan"
dump=$("$qvtool" dlg-old-dump "$work/sample.dlg") || fail "dlg-old-dump sample"
has "$dump" 'sample.dlg: older dialog file, 2 dialogs, 2 branches, 6 items, 7 exchanges, 7 lines, 2 texts'
has "$dump" 'next ids: dialog 3, branch 4, item 9, exchange 12, line 20, text 3, chore 7'
has "$dump" 'project 11, task 5, path "dialogs/sample"'
has "$dump" 'dialogs [1, 2], solo items [5, 6], texts [1, 2]'
has "$dump" 'branch 1 "start": choices [2], enter [1], exit [3], keeps its chore across jumps'
has "$dump" 'choice 2 "Item 1": sequential_die_off, text id 5010, exit trigger 1, link "crate", unspoken, cutscene'
has "$dump" 'exchange 2: text id 5011, exit trigger 2, link "crate", chore "wave.chore"'
has "$dump" 'solo item 6 "Mutter": first_then_shuffle_repeat_remaining'
has "$dump" 'element 9 of kind 2'
has "$dump" 'text 2 "Plaque": lang id 5031'
orphan=$("$qvtool" dlg-old-dump "$work/orphan.dlg" 2>&1) || fail "dlg-old-dump orphan"
has "$orphan" 'dialog 2 "Empty" is not reached; removed'
has "$orphan" 'older dialog file, 1 dialogs'
# The demo's older dialog file inside the pack's archive, opened as the engine opens it.
demo=$("$qvtool" dlg-old-dump --archive "$archive" demo_old.dlg) || fail "dlg-old-dump --archive"
has "$demo" 'demo_old.dlg: older dialog file, 1 dialogs, 2 branches, 5 items, 7 exchanges, 7 lines, 1 texts'
has "$demo" 'text 1 "Origin": lang id 5004'
has "$demo" 'choice 2 "Ask": sequential_die_off, text id 5005, exit trigger 0, link "crate"'
has "$demo" 'chore "wave.chore"'
has "$demo" 'solo item 5 "Bark": shuffle_repeat_all'
set +e
"$qvtool" dlg-old-dump "$work/missing.dlg" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a missing file is reported"
head -c 100 "$work/sample.dlg" >"$work/cut.dlg"
"$qvtool" dlg-old-dump "$work/cut.dlg" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a damaged file is refused"
set -e
echo "qvtool dlg-old-dump: sample.dlg and orphan.dlg checked"
