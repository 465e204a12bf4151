#!/usr/bin/env bash
# qvtool aud-dump and vox-dump on the demo's sounds: the music's header and what the kit finds after
# it, the line's packets, its enciphered packets and its decoded samples (equal to the plain twin's).
set -euo pipefail
qvtool="$1"
archive="$2"
staging="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qxF -- "$2" <<<"$1" || fail "no line \"$2\" in: $1"; }

music=$("$qvtool" aud-dump --archive "$archive" demo_music.aud 2>/dev/null) || fail "aud-dump of the archive entry"
has "$music" 'members: mFilename "demo_music.aud", mLength 1.000'
has "$music" 'format: tag 1, channels 1, rate 48000, byte rate 96000, block align 2, bits 16'
has "$music" 'kit: Ogg Vorbis, 1 channel, 48000 Hz, 48000 samples'
grep -qE '^data: offset [1-9][0-9]*, length [1-9][0-9]*$' <<<"$music" || fail "data line: $music"
staged=$("$qvtool" aud-dump "$staging/demo_music.aud" 2>/dev/null) || fail "aud-dump of the file"
[ "$(grep -v '^file:' <<<"$staged")" = "$(grep -v '^file:' <<<"$music")" ] || fail "file and entry differ"
printf 'not audio at all' > "$work/junk.aud"
if "$qvtool" aud-dump "$work/junk.aud" >/dev/null 2>"$work/err.out"; then fail "aud-dump of junk"; fi
grep -q 'junk.aud' "$work/err.out" || fail "junk line"

line=$("$qvtool" vox-dump "$staging/demo_line.vox" --wav "$work/line.wav" 2>/dev/null) || fail "vox-dump"
has "$line" 'mode 1, 16000 Hz, 75 packets'
has "$line" 'enciphered packets: 0 64'
has "$line" 'frame size: 320'
has "$line" "wav: $work/line.wav, 24000 samples"
plain=$("$qvtool" vox-dump "$staging/demo_line_plain.vox" --wav "$work/plain.wav" 2>/dev/null) || fail "vox-dump twin"
has "$plain" 'enciphered packets: none'
cmp -s "$work/line.wav" "$work/plain.wav" || fail "the enciphered line decodes unlike its plain twin"
[ "$(stat -c %s "$work/line.wav")" -eq 48044 ] || fail "wav size"
echo "qvtool audio: all checks passed"
