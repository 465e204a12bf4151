#!/usr/bin/env bash
# qvtool wbox-dump and wbox-path on a fixture written by wbox_write, and wbox-path on the packed demo's
# walk boxes: the way round the wall from (-2, 0, 1) to (2, 0, 1).
set -euo pipefail
qvtool="$1"
writer="$2"
fixtures="$3"
archive="$4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qxF -- "$2" <<<"$1" || fail "no line \"$2\" in: $1"; }

"$writer" "$fixtures/corridor.wbox.txt" "$work/corridor.wbox" || fail "wbox_write"
dump=$("$qvtool" wbox-dump "$work/corridor.wbox" --find 0.5,0,0.5 --find 1.5,0,0.5) || fail "wbox-dump"
has "$dump" "walk boxes \"corridor.wbox\": 6 triangles, 8 vertices, $(grep -c '^normal ' <<<"$dump") normals, 0 quads"
has "$dump" 'find (0.5, 0, 0.5): triangle 0, valid yes, on walk boxes yes at (0.5, 0, 0.5)'
grep -q '^find (1.5, 0, 0.5): triangle -1, valid no, on walk boxes no at ' <<<"$dump" || fail "off-floor find"

path=$("$qvtool" wbox-path "$work/corridor.wbox" 0.5,0,0.2 1.8,0,1.5) || fail "wbox-path"
has "$path" 'reaches destination: yes'
grep -q '^segment 2: triangle ' <<<"$path" || fail "at least three segments: $path"
set +e
"$qvtool" wbox-path "$work/corridor.wbox" 0.5,0,0.2 1.8,0,1.5 --disable 2,3 --no-nearest >/dev/null
[ $? -eq 1 ] || fail "a path through disabled triangles"
printf 'not walk boxes' > "$work/junk.wbox"
"$qvtool" wbox-path "$work/junk.wbox" 0,0,0 1,0,1 >/dev/null 2>&1
[ $? -eq 1 ] || fail "junk is unreadable (1, as every dump)"
set -e
demo=$("$qvtool" wbox-dump --archive "$archive" demo.wbox) || fail "wbox-dump on the demo"
has "$demo" 'walk boxes "demo.wbox": 42 triangles, 35 vertices, 21 normals, 0 quads'

walk=$("$qvtool" wbox-path --archive "$archive" demo.wbox -2,0,1 2,0,1) || fail "wbox-path on the demo"
has "$walk" 'reaches destination: yes'
# Three or more segments, joined within 1e-5, none over the wall (x in [0, 1], z in [0, 3]), and a
# length between 6.06 and 9.1.
awk -v walk="$walk" 'BEGIN {
    n = split(walk, lines, "\n"); count = 0; bad = 0
    for (i = 1; i <= n; ++i) {
        if (lines[i] ~ /^segment /) {
            line = lines[i]; gsub(/[(),]/, " ", line); split(line, f, " ")
            sx = f[5]; sz = f[7]; ex = f[9]; ez = f[11]
            if (count > 0 && ((sx - px) ^ 2 + (sz - pz) ^ 2) > 1e-10) bad = 1
            for (t = 0; t <= 10; ++t) {
                x = sx + (ex - sx) * t / 10; z = sz + (ez - sz) * t / 10
                if (x > 0.001 && x < 0.999 && z < 2.999) bad = 2
            }
            px = ex; pz = ez; ++count
        }
        if (lines[i] ~ /^total /) { split(lines[i], f, " "); total = f[2] }
    }
    if (count < 3 || bad || total < 6.06 || total > 9.1) {
        print "segments " count ", fault " bad ", total " total > "/dev/stderr"; exit 1
    }
}' || fail "the demo walk: $walk"
echo "qvtool wbox: all checks passed"
