#!/usr/bin/env bash
# qvtool script-functions against the manifest: the same lines, marks included, then the counts;
# --group shows one group; an unknown group is a usage error.
set -euo pipefail
qvtool="$1"
manifest="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$qvtool" script-functions) || fail "script-functions"
diff <(grep -v '^#' "$manifest") <(sed '$d' <<<"$out") || fail "the output differs from the manifest"
bound=$(grep -vc '^[#~[]' "$manifest")
unbound=$(grep -c '^~' "$manifest" || true)
[ "$(tail -n 1 <<<"$out")" = "$bound bound, $unbound unbound" ] || fail "counts: $(tail -n 1 <<<"$out")"
# Every function is bound.
[ "$(tail -n 1 <<<"$out")" = "972 bound, 0 unbound" ] || fail "not every function is bound: $(tail -n 1 <<<"$out")"

agents=$("$qvtool" script-functions --group agents) || fail "--group agents"
[ "$(head -n 1 <<<"$agents")" = "[agents]" ] || fail "--group agents starts with $(head -n 1 <<<"$agents")"
[ "$(grep -c '^\[' <<<"$agents")" = 1 ] || fail "--group shows one group"
diff <(sed -n '/^\[agents\]$/,/^\[animations\]$/p' "$manifest" | sed '$d') <(sed '$d' <<<"$agents") \
  || fail "--group agents differs from the manifest"

set +e
"$qvtool" script-functions --group nosuch >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown group is a usage error"
set -e
echo "qvtool script-functions: $bound bound, $unbound unbound"
