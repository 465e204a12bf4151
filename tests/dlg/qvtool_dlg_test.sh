#!/usr/bin/env bash
# qvtool dlg-dump on the packed demo's dialog graph: two folders, twelve nodes, the Main chain in
# order and the jump's target.
set -euo pipefail
qvtool="$1"
archive="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "no \"$2\" in: $1"; }

listing=$("$qvtool" archive ls "$archive") || fail "archive ls"
grep -qw 'demo\.dlog' <<<"$listing" || fail "demo.dlog is not in the demo's archive"
names=Main,Asides,Intro,Note,Secret,Greeting,CallAside,Together,Left,Farewell,Once,End,Aside,Back
dump=$("$qvtool" dlg-dump --archive "$archive" demo.dlog --names "$names") || fail "dlg-dump demo.dlog"
has "$dump" 'demo.dlog: dialog graph "demo.dlog"'
has "$dump" 'folders 2'
has "$dump" 'folder 0 "Main"'
has "$dump" 'folder 1 "Asides"'
has "$dump" 'nodes 12'
has "$dump" '  Main: Intro > Note > Secret > Greeting > CallAside > Together > Once > End'
has "$dump" '  Asides: Aside > Back'
has "$dump" 'mJumpToName = Aside'
has "$dump" 'visibility: script "DemoShowSecret"'
has "$dump" 'visibility: dies off'
set +e
"$qvtool" dlg-dump --archive "$archive" missing.dlog >/dev/null 2>&1
[ $? -eq 1 ] || fail "a missing graph is reported"
"$qvtool" dlg-dump --archive "$archive" english.langdb >/dev/null 2>&1
[ $? -eq 2 ] || fail "a file of another kind is refused"
set -e
echo "qvtool dlg-dump: demo.dlog checked"
