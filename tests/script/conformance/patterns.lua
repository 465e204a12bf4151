-- String library: patterns in find, match, gmatch and gsub.
case("pat.find_plain", all(string.find("a.b", ".", 1, true)), "2, 2")
case("pat.find_empty", all(string.find("abc", "", 2)), "2, 1")
case("pat.find_empty_end", all(string.find("abc", "", 10)), "4, 3")
case("pat.find_negative_init", all(string.find("abc", "c", -1)), "3, 3")
case("pat.find_miss", string.find("abc", "x"), nil)
case("pat.find_captures", all(string.find("hello", "(l)(l)")), '3, 4, "l", "l"')
case("pat.find_zero_byte", all(string.find("a\0b", "\0b")), "2, 3")
case("pat.find_plain_zero", string.find("ab", "b\0x"), nil)
case("pat.match_zero_ends_pattern", string.match("ab", "b\0x"), "b")
case("pat.match", all(string.match("key=val", "(%w+)=(%w+)")), '"key", "val"')
case("pat.trim", string.match("  trim me  ", "^%s*(.-)%s*$"), "trim me")
case("pat.balance", all(string.match("f(a(b)c)d", "%b()"), string.match("x", "%b()")), '"(a(b)c)", nil')
case("pat.sets", all(string.match("x]", "[]]"), string.match("a-b", "[a-]+"), string.match("^x", "[%^]")),
  '"]", "a-", "^"')
case("pat.classes", all(#string.match("a\0b", "%z"), string.match("abc", "[^a]+"), string.match("A1 b2", "%u%d")),
  '1, "bc", "A1"')
case("pat.positions", all(string.match("hello", "()ll()")), "3, 5")
case("pat.backref", string.match("xaay", "(a)%1"), "a")
case("pat.position_backref", string.find("aa", "()a%1"), nil)
case("pat.anchors", all(string.match("abc", "^b"), string.match("abc", "c$"), string.match("a$b", "a$b")),
  'nil, "c", "a$b"')
case("pat.repetitions", all(string.match("ab", "a*b?c?"), string.match("aaab", "a-b"), string.match("x", ".-")),
  '"ab", "aaab", ""')
case("pat.number_subject", string.match(12345, "3(4)"), "4")
case("pat.gsub", all(string.gsub("hello world", "(o)", "[%1]")), '"hell[o] w[o]rld", 2')
case("pat.gsub_n", all(string.gsub("hello world", "(o)", "[%1]", 1)), '"hell[o] world", 1')
case("pat.gsub_empty", all(string.gsub("abc", "", "-")), '"-a-b-c-", 4')
case("pat.gsub_whole", all(string.gsub("abc", "%w", "%0%0")), '"aabbcc", 3')
case("pat.gsub_position", all(string.gsub("abc", "()b", "%1")), '"a2c", 1')
case("pat.gsub_anchor", all(string.gsub("aaa", "^a", "b")), '"baa", 1')
case("pat.gsub_percent", all(string.gsub("x", "x", "%%")), '"%", 1')
case("pat.gsub_trailing_percent", all(string.gsub("x", "x", "%")), '"\\000", 1')
case("pat.gsub_table", all(string.gsub("abc", "%w", {a = 1, b = false})), '"1bc", 3')
case("pat.gsub_function", all(string.gsub("a b", "%w", function(w) if w == "a" then return "A" end end)),
  '"A b", 2')
case("pat.gsub_vars", all(string.gsub("$x and $y", "%$(%w+)", {x = "X", y = 2})), '"X and 2", 2')
case("pat.gsub_number", all(string.gsub(123, 2, 0)), '"103", 1')
case("pat.gsub_bad_value", err(string.gsub, "abc", "%w", {a = true}), "invalid replacement value (a boolean)")
case("pat.gsub_bad_repl", err(string.gsub, "abc", "b", true),
  "bad argument #3 to '?' (string/function/table expected)")
case("pat.gsub_bad_index", err(string.gsub, "abc", "(b)", "%2"), "invalid capture index")
local words = 0
for w in ("one two  three"):gmatch("%a+") do words = words + 1 end
case("pat.gmatch_words", words, 3)
local pairs_seen = {}
for k, v in ("a=1, b=2"):gmatch("(%w+)=(%w+)") do pairs_seen[#pairs_seen + 1] = k .. v end
case("pat.gmatch_captures", table.concat(pairs_seen, ","), "a1,b2")
local carets = 0
for w in ("^a^b"):gmatch("^%a") do carets = carets + 1 end
case("pat.gmatch_caret", carets, 2)
local empties = {}
for p in ("abc"):gmatch("()") do empties[#empties + 1] = p end
case("pat.gmatch_empty", table.concat(empties, ","), "1,2,3,4")
case("pat.frontier", all(string.gsub("THE (quick) fox", "%f[%a]%a+", "X")), '"X (X) X", 3')
case("pat.frontier_end", all(string.find("ab", "%f[%z]")), "3, 2")
case("pat.complement", all(string.gsub("a1 B2_c", "%W", ".")), '"a1.B2.c", 2')
case("pat.high_bytes", (string.gsub("\200\255a", "%a", "")), "\200\255")
case("pat.err_trailing", err(string.find, "a", "%"), "malformed pattern (ends with '%')")
case("pat.err_set", err(string.find, "a", "[a"), "malformed pattern (missing ']')")
case("pat.err_set_escape", err(string.find, "a", "[%"), "malformed pattern (missing ']')")
case("pat.err_frontier", err(string.find, "a", "%f"), "missing '[' after '%f' in pattern")
case("pat.err_balance", err(string.find, "a", "%b"), "unbalanced pattern")
case("pat.err_close", err(string.match, "a", "a)"), "invalid pattern capture")
case("pat.err_open_backref", err(string.find, "aa", "(a%1)"), "invalid capture index")
case("pat.err_unfinished", err(string.match, "abc", "(a"), "unfinished capture")
case("pat.err_captures", err(string.find, "a", ("()"):rep(33)), "too many captures")
case("pat.max_captures", select("#", string.find("a", ("()"):rep(32))), 34)
