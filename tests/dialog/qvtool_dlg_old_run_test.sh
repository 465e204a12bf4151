#!/usr/bin/env bash
# qvtool dlg-old-run on the demo's older sub-project: "Intro" taking the first choice twice prints the
# checked-in transcript; saying goodbye ends the dialog after Leave; a used-up choice list stops the
# dialog; "Bark" (shuffle_repeat_all) never plays one exchange twice in a row; the default
# sub-project (dialog graphs on) and bad options are refused.
set -euo pipefail
qvtool="$1"
older="$2"
default="$3"
transcript="$4"
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "no \"$2\" in: $1"; }

run=$("$qvtool" dlg-old-run --home "$older" demo_old.dlg --dialog Intro --choose 1,1 2>/dev/null) ||
  fail "dlg-old-run --choose 1,1"
diff <(echo "$run") "$transcript" >&2 || fail "the run differs from $transcript"

goodbye=$("$qvtool" dlg-old-run --home "$older" demo_old.dlg --dialog Intro --choose 2 2>/dev/null) ||
  fail "dlg-old-run --choose 2"
has "$goodbye" 'choose 2 "Say goodbye"'
has "$goodbye" 'line "Goodbye." 1.00 s'
tail -2 <<<"$goodbye" | head -1 | grep -q ': dialog end$' || fail "the dialog does not end after Leave: $goodbye"
grep -q 'harbour' <<<"$goodbye" && fail "the crate branch played: $goodbye"

stopped=$("$qvtool" dlg-old-run --home "$older" demo_old.dlg --dialog Intro --choose 1 2>/dev/null) ||
  fail "dlg-old-run --choose 1"
has "$stopped" 'no choice left to take: the dialog stops'
has "$stopped" 'ended in frame'

bark=$("$qvtool" dlg-old-run --home "$older" demo_old.dlg --item Bark --times 6 --seed 7 2>/dev/null) ||
  fail "dlg-old-run --item Bark"
indices=$(sed -n 's/.*exchange begin, index \([0-9]*\)$/\1/p' <<<"$bark")
[ "$(wc -l <<<"$indices")" -eq 6 ] || fail "six runs, six exchanges: $bark"
[ -z "$(uniq -d <<<"$indices")" ] || fail "an exchange plays twice in a row: $indices"
[ "$(sort -u <<<"$indices" | wc -l)" -eq 3 ] || fail "all three exchanges play: $indices"

set +e
"$qvtool" dlg-old-run --home "$default" demo_old.dlg --dialog Intro >/dev/null 2>&1
[ $? -eq 1 ] || fail "with the dialog graphs on nothing starts"
"$qvtool" dlg-old-run --home "$older" demo_old.dlg --dialog Nobody >/dev/null 2>&1
[ $? -eq 1 ] || fail "an unknown dialog does not start"
"$qvtool" dlg-old-run --home "$older" demo_old.dlg --dialog Intro --choose 1,1 --frames 100 >/dev/null 2>&1
[ $? -eq 1 ] || fail "frames that run out fail"
for bad in "--dialog Intro --item Bark" "--dialog Intro --times 2" "--item Bark --choose 1" \
  "--dialog Intro --choose 0" "--dialog Intro --choose 1,,2" "--item Bark --times x" ""; do
  # shellcheck disable=SC2086
  "$qvtool" dlg-old-run --home "$older" demo_old.dlg $bad >/dev/null 2>&1
  [ $? -eq 2 ] || fail "bad options \"$bad\" are refused with 2"
done
set -e
echo "qvtool dlg-old-run: Intro, Bark and the refusals checked"
