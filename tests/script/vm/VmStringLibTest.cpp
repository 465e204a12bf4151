// The string library: byte functions, format, patterns and their errors.

#include "VmLibTestSupport.h"

namespace {

using VmStringLibTest = VmLibTest;

// In sub, negative positions count from the end and positions outside the text are clamped:
// sub(-100, 2) is "he", and a start past the end gives an empty string. In a list of calls each
// one but the last is cut to a single value, which is why byte(1, -1), standing last, can deliver
// three.
TEST_F(VmStringLibTest, ByteFunctions) {
    // The two huge rep calls fail differently. 2 * 2^63 is 2^64 and overflows a 64-bit size, so it
    // is refused as too big; 3 * 2^62 still fits and fails at the allocation. In string.char(2^40)
    // the low 32 bits are zero, so the range must be checked before narrowing to int or the call
    // would quietly yield byte 0. Bytes above 127, such as 200, pass through upper unchanged.
    Check({
        {"return ('hello'):sub(0), ('hello'):sub(10), ('hello'):sub(-3), ('hello'):sub(2, -2)", "hello\t\tllo\tell"},
        {"return ('hello'):sub(-100, 2), ('hello'):sub(3, 2), ('hello'):sub(2^40)", "he\t\t"},
        {"return ('A'):byte(), ('abc'):byte(-1), ('abc'):byte(1, -1)", "65\t99\t97\t98\t99"},
        {"return select('#', ('abc'):byte(3, 1)), select('#', (''):byte())", "0\t0"},
        {"return string.char(72, 105), string.char(), #string.char(0, 255)", "Hi\t\t2"},
        {"return string.char(256)", "!bad argument #1 to 'char' (invalid value)"},
        {"return string.char(65, -1)", "!bad argument #2 to 'char' (invalid value)"},
        {"return string.char(2^40)", "!bad argument #1 to 'char' (invalid value)"},
        {"return ('ab'):rep(3), ('x'):rep(0), ('x'):rep(-1), (''):rep(2^62), ('ab'):rep(1)", "ababab\t\t\t\tab"},
        {"return ('ab'):rep(2^63)", "!memory allocation error: block too big"},
        {"return ('abc'):rep(2^62)", "!not enough memory"},
        {"return #('abc'):rep(1000), ('abc'):rep(1000):sub(-4)", "3000\tcabc"},
        {"return ('aBc'):upper(), ('aBc'):lower(), ('\\200'):upper():byte(), ('abc'):reverse(), (''):reverse()",
         "ABC\tabc\t200\tcba\t"},
        {"return string.len('a\\0b'), #'abc', ('x'):len()", "3\t3\t1"},
        {"return string.gfind == string.gmatch, getmetatable('').__index == string", "true\ttrue"},
        {"return string.len(12), string.upper(0.1)", "2\t0.10000000149012"},
    });
}

// Numbers are cut toward zero for %d, so 3.9 gives 3, and values beyond 64 bits stop at the ends
// of the range, with NaN as 0. For %x and %u a negative value becomes 0, not a wrapped number.
// Zero bytes depend on where they come from: one in the format text is kept, one made by %c adds
// nothing, and one in a short %s argument ends it. A plain %s copies a string of 100 or more bytes
// whole: 98 + 2 gives 100, while 97 + 2 gives 97.
TEST_F(VmStringLibTest, Format) {
    // The length 139 is sign, 38 digits, point and 99 decimals, since -1e38 in single precision
    // lies just under 1e38 in size. Width and precision take two digits at most, hence the errors
    // for 123. Five flag characters pass and a sixth raises the error. The argument is fetched
    // before the conversion letter is judged, so 'abc%' without an argument complains about the
    // missing value, while '%5' with one gets as far as the invalid option.
    Check({
        {"return string.format('%5.2f|%d|%d|%x|%c', 3.14159, 3.9, -3.9, -1, 65)", " 3.14|3|-3|0|A"},
        {"return string.format('%q', 'a\\nb\\r\\0c')", "\"a\\\nb\\r\\000c\""},
        {"return string.format('%q', 'say \"hi\" \\\\')", "\"say \\\"hi\\\" \\\\\""},
        {"return string.format('%s', 0.1), string.format('%s|%s', 'a', 12)", "0.10000000149012\ta|12"},
        {"return #string.format('%5s', ('x'):rep(100)), string.format('%.3s', ('x'):rep(100))", "100\txxx"},
        {"return string.format('[%5s][%-5s]', 'ab', 'ab')", "[   ab][ab   ]"},
        {"return #string.format('a%cb', 0), #string.format('%s', 'a\\0b'), #string.format('a\\0%d', 1)", "2\t1\t3"},
        {"return string.format('%%|%5.1f|%e|%g', 2.25, 1, 0.5)", "%|  2.2|1.000000e+00|0.5"},
        {"return string.format('%o|%X|%u|%i', 8, 255, 7, -2)", "10|FF|7|-2"},
        {"return string.format('%d|%d|%d', 0/0, 1/0, -1/0)", "0|9223372036854775807|-9223372036854775808"},
        {"return string.format('%x|%x|%x|%u', 1/0, 2^63, -1/0, 0/0)", "ffffffffffffffff|8000000000000000|0|0"},
        {"return #string.format('%99.99f', -1e38), #string.format('%-99.99e', 1/0)", "139\t99"},
        {"return string.format('%d', 2^24 + 2), string.format('%5.1f', 16777217)", "16777218\t16777216.0"},
        // Bare directives: truncation toward zero, the extremes, and a zero byte ending a short string only.
        {"return string.format('%d|%d|%d|%d', -7.9, -2^31, 2^40, -0.5)", "-7|-2147483648|1099511627776|0"},
        {"return #string.format('%s', ('x'):rep(97) .. '\\0y'), #string.format('%s', ('x'):rep(98) .. '\\0y')",
         "97\t100"},
        // Zero-padded decimals: the zeros after the sign, no padding past the width, and the forms
        // with other flags or a precision beside them.
        {"return string.format('%05d|%05d|%02d|%01d|%03d|%005d|%05d', 42, -42, 7, 0, -12345, -3, -0.5)",
         "00042|-0042|07|0|-12345|-0003|00000"},
        {"return string.format('%012d|%010d|%05d|%020d', -2^31, 2^40, -1/0, 1/0)",
         "-02147483648|1099511627776|-9223372036854775808|09223372036854775807"},
        {"return string.format('%+05d|%-05d|%05.3d|%05x', 42, 42, 42, 255)", "+0042|42   |  042|000ff"},
        {"return #string.format('%099d', -1), string.format('%099d', 1):sub(97)", "99\t001"},
        {"return string.format('%123d', 1)", "!invalid format (width or precision too long)"},
        {"return string.format('%1.123f', 1)", "!invalid format (width or precision too long)"},
        {"return string.format('%-+ #0-d', 1)", "!invalid format (repeated flags)"},
        {"return string.format('%-+ #0d', 1)", "+1"},
        {"return string.format('%y', 1)", "!invalid option '%y' to 'format'"},
        {"return string.format('%d')", "!bad argument #2 to 'format' (no value)"},
        {"return string.format('%s %s', 1)", "!bad argument #3 to 'format' (no value)"},
        {"return string.format('%d', 'x')", "!bad argument #2 to 'format' (number expected, got string)"},
        {"return string.format('%s', {})", "!bad argument #2 to 'format' (string expected, got table)"},
        {"return string.format('%5', 1)", "!invalid option '%' to 'format'"},
        {"return string.format('abc%')", "!bad argument #2 to 'format' (no value)"},
    });
}

// An empty match is reported with its end one before its start: find('abc', '', 2) gives 2 and 1.
// A start past the end is moved to just behind the last byte, so 10 becomes 4 in a text of three
// bytes. When the pattern has captures, find returns them after the two positions, and match
// returns them in place of the whole match.
TEST_F(VmStringLibTest, FindAndMatch) {
    // Special characters lose their meaning by position: ] right after [ is an ordinary member of
    // the set, ^ anchors only at the start of a pattern, and $ only at its end, so 'a$b' matches
    // itself. A position capture () yields a number and holds no text, so referring back to it
    // with %1 in '()a%1' cannot match.
    Check({
        {"return string.find('a.b', '.', 1, true)", "2\t2"},
        {"return string.find('abc', '', 2)", "2\t1"},
        {"return string.find('abc', '', 10), string.find('abc', 'c', -1)", "4\t3\t3"},
        {"return string.find('abc', 'b', -100), string.find('abc', 'x')", "2\tnil"},
        {"return string.find('hello', '(l)(l)')", "3\t4\tl\tl"},
        {"return string.find('a\\0b', '\\0b'), string.find('a+b', '+', 1, true)", "2\t2\t2"},
        {"return string.match('key=val', '(%w+)=(%w+)')", "key\tval"},
        {"return string.match('  trim me  ', '^%s*(.-)%s*$')", "trim me"},
        {"return string.match('f(a(b)c)d', '%b()'), string.match('x', '%b()')", "(a(b)c)\tnil"},
        {"return string.match('x]', '[]]'), string.match('a-b', '[a-]+'), string.match('^x', '[%^]')", "]\ta-\t^"},
        {"return #string.match('a\\0b', '%z'), string.match('abc', '[^a]+'), string.match('A1 b2', '%u%d')",
         "1\tbc\tA1"},
        {"return string.match('hello', '()ll()'), string.match('aa', '(a)%1')", "3\ta"},
        {"return string.find('aa', '()a%1'), string.match('abc', '^b'), string.match('abc', 'c$')", "nil\tnil\tc"},
        {"return string.match('a$b', 'a$b'), string.match('ab', 'a*b?c?'), string.match('aaab', 'a-b')",
         "a$b\tab\taaab"},
        {"return string.match('  x', '^ +()'), string.match('x', '.-'), string.match(12345, '3(4)')", "3\t\t4"},
    });
}

// The count covers matches, not changes: with {a = 1, b = false} the result is "1bc" and the count
// 3, because false or a missing entry keeps the original text. true or a table as a replacement
// value raises an error. An empty pattern matches before each byte and once at the end, so 'abc'
// gets four dashes. Without captures %1 means the whole match, and %2 is an error.
TEST_F(VmStringLibTest, GsubAndGmatch) {
    // In the long subject 'ba' occurs 1499 times and each replacement adds one byte: 3001 + 1499 =
    // 4500. In gmatch a leading ^ is an ordinary character, since an anchor would make no sense in
    // a repeated search, so '^a^b' yields two matches. The subject 'abc' gives four empty matches,
    // at positions 1 to 4, so the search must step forward after an empty match or it would not
    // end.
    Check({
        {"return string.gsub('hello world', '(o)', '[%1]')", "hell[o] w[o]rld\t2"},
        {"return string.gsub('hello world', '(o)', '[%1]', 1)", "hell[o] world\t1"},
        {"return string.gsub('abc', '', '-')", "-a-b-c-\t4"},
        {"return string.gsub('abc', '%w', '%0%0'), string.gsub('abc', '()b', '%1')", "aabbcc\ta2c\t1"},
        {"return string.gsub('aaa', '^a', 'b'), string.gsub('x', 'x', '%%')", "baa\t%\t1"},
        {"return string.gsub('abc', '%w', {a = 1, b = false})", "1bc\t3"},
        {"return string.gsub('a b', '%w', function(w) if w == 'a' then return 'A' end end)", "A b\t2"},
        {"return string.gsub('$x and $y', '%$(%w+)', {x = 'X', y = 2})", "X and 2\t2"},
        {"return string.gsub('abc', '%w', {a = true})", "!invalid replacement value (a boolean)"},
        {"return string.gsub('abc', '%w', function() return {} end)", "!invalid replacement value (a table)"},
        {"return string.gsub('abc', 'b', true)", "!bad argument #3 to 'gsub' (string/function/table expected)"},
        {"return string.gsub('abc', '(b)', '%2')", "!invalid capture index"},
        {"return string.gsub('abc', 'b', 3), string.gsub(123, 2, 0)", "a3c\t103\t1"},
        // Patterns of plain characters: matches do not overlap, counts and limits hold, captures
        // refer to the whole match, text past a zero byte in the pattern is not part of it.
        {"return string.gsub('aaaaa', 'aa', '<%0%1>')", "<aaaa><aaaa>a\t2"},
        {"return string.gsub('the cat the hat the', 'the', 'X', 2), string.gsub('xy', 'xyz', '-')",
         "X cat X hat the\txy\t0"},
        {"return string.gsub('thethe', 'the', function(w) return w:upper() end), string.gsub('ab', 'b', {b = false})",
         "THETHE\tab\t1"},
        {"local s = string.rep('ab', 1500) .. 'c' return #string.gsub(s, 'ba', 'xyz'), string.gsub(s, 'bc', "
         "'!'):sub(-4)",
         "4500\taba!"},
        {"local s, n = string.gsub('a\\0b a', 'a\\0c', '-') return n, s:byte(1, -1)", "2\t45\t0\t98\t32\t45"},
        // A closing parenthesis is no plain character: it fails once the byte before it matches.
        {"return string.gsub('abc', 'a)', '-')", "!invalid pattern capture"},
        {"return string.gsub('xyz', 'a)', '-')", "xyz\t0"},
        // Searches skip the bytes where the first item fails; a malformed rest raises only where
        // the first item matches.
        {"return string.find('  ab\"c', '[\"\\\\]'), string.find('x = 12.5;', '%d+%.?%d*')", "5\t5\t8"},
        {"return string.gsub('a1b22c', '%d+', '<%0>'), string.gsub('a,b', '[^,]+', '%0%0', 1)", "a<1>b<22>c\taa,b\t1"},
        {"return select(2, pcall(string.find, 'zzaz', 'a(')), string.find('zzz', 'a(')", "unfinished capture\tnil"},
        {"return string.find('abc', '[%a]+', 3), string.find('', '[a]'), string.match('xx]y', '[]]y')", "3\tnil\t]y"},
        {"local n = 0 for w in ('one two  three'):gmatch('%a+') do n = n + 1 end return n", "3"},
        {"local t = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do t[#t + 1] = k .. v end return t[1], t[2]",
         "a1\tb2"},
        {"local n = 0 for w in ('^a^b'):gmatch('^%a') do n = n + 1 end return n", "2"},
        {"local t = {} for w in ('abc'):gmatch('') do t[#t + 1] = w end return #t", "4"},
        {"local t = {} for p in ('abc'):gmatch('()') do t[#t + 1] = p end return table.concat(t, ',')", "1,2,3,4"},
    });
}

// The matcher finds these faults while it works, not in a pass beforehand, so each subject is
// chosen to let it reach the faulty spot. In '[]' the bracket counts as a member and the set stays
// open. In '(a%1)' capture 1 is not yet closed when %1 refers to it. The limit is 32 captures:
// with 32, find returns two positions plus 32 values, 34 in all, and with 33 it raises an error.
TEST_F(VmStringLibTest, MalformedPatterns) {
    // In the last entry find and match treat the same pattern differently. It has no special
    // characters, so find compares its three bytes directly, zero included, and finds nothing.
    // match goes through the pattern matcher, which stops at the zero byte and so looks for 'b'
    // alone.
    Check({
        {"return string.find('a', '%')", "!malformed pattern (ends with '%')"},
        {"return string.find('a', '[a')", "!malformed pattern (missing ']')"},
        {"return string.find('a', '[%')", "!malformed pattern (missing ']')"},
        {"return string.find('a', '[]')", "!malformed pattern (missing ']')"},
        {"return string.find('a', '[^')", "!malformed pattern (missing ']')"},
        {"return string.find('a', '%f')", "!missing '[' after '%f' in pattern"},
        {"return string.find('a', '%fx')", "!missing '[' after '%f' in pattern"},
        {"return string.find('a', '%b')", "!unbalanced pattern"},
        {"return string.find('a', '%bx')", "!unbalanced pattern"},
        {"return string.match('a', 'a)')", "!invalid pattern capture"},
        {"return string.find('aa', '(a%1)')", "!invalid capture index"},
        {"return string.find('aa', '%1')", "!invalid capture index"},
        {"return string.find('aa', '%0')", "!invalid capture index"},
        {"return string.match('abc', '(a')", "!unfinished capture"},
        {"return string.find('a', ('()'):rep(33))", "!too many captures"},
        {"return select('#', string.find('a', ('()'):rep(32)))", "34"},
        // A zero byte ends the pattern; the subject may hold them.
        {"return string.find('ab', 'b\\0x'), string.match('ab', 'b\\0x'), #string.match('\\0\\0', '%z+')", "nil\tb\t2"},
    });
}

// %f[set] matches an empty spot where the byte before is outside the set and the byte after is
// inside it. Both ends of the subject count as a zero byte, so a word at the very start is found,
// and '%f[%z]' matches 'ab' behind its last byte, reported as 3 and 2.
TEST_F(VmStringLibTest, FrontierAndClasses) {
    // An upper-case class letter is the complement of the lower-case one: %W replaces the space
    // and the underscore in 'a1 B2_c'. Bytes 200 and 255 are no letters here, so %a removes just
    // the 'a' after them.
    Check({
        {"return string.gsub('THE (quick) fox', '%f[%a]%a+', 'X')", "X (X) X\t3"},
        {"return string.gsub('hello', '%f[%l]', '|'), string.find('ab', '%f[%z]')", "|hello\t3\t2"},
        {"return string.gsub('a1 B2_c', '%W', '.'), string.gsub('x\\ty z', '%s', '')", "a1.B2.c\txyz\t2"},
        {"return string.gsub('Ab1.', '%A', ''), string.gsub('Ab1.', '%P', ''), string.gsub('0xAg', '%x', '')",
         "Ab\t.\txg\t2"},
        {"return (string.gsub('\\200\\255a', '%a', '')):byte(1, -1)", "200\t255"},
        {"return string.gsub('\\1a', '%c', '')", "a\t1"},
    });
}

// Optional items make the matcher call itself, and the depth limit turns a runaway pattern into a
// Lua error before the C stack gives out. 150 items still pass and 300 do not. With 300 captures
// the limit of 32 is met first, so the message is a different one.
TEST_F(VmStringLibTest, MatcherDepthIsBounded) {
    Check({
        {"return string.match(('a'):rep(300), ('a?'):rep(300))", "!pattern too complex"},
        {"return #string.match(('a'):rep(150), ('a?'):rep(150))", "150"},
        {"return string.match(('a'):rep(300), ('(a)'):rep(300))", "!too many captures"},
    });
    // The state stays usable after the error.
    EXPECT_EQ(Run("return string.gsub('aaa', 'a?', 'b')"), "bbbb\t4");
}

// Above 2^24 single precision holds only even integers, so 2^24 + 3 itself rounds to 16777220 and
// y sits at that offset. Its match ends at 16777221, which no float holds; a position stored as a
// Lua number would fall back to 16777220 and find the same y again without end. The second loop
// breaks at its fourth match so as not to walk through the whole text.
TEST_F(VmStringLibTest, LongSubjectsKeepExactOffsets) {
    // gmatch keeps its position exactly beyond the single-precision integers.
    EXPECT_EQ(Run("local s = ('x'):rep(2^24 + 3) .. 'yz' local n = 0 "
                  "for w in s:gmatch('y') do n = n + 1 end local c = 0 "
                  "for w in s:gmatch('%a%a?') do c = c + 1 if c > 3 then break end end return n, c"),
              "1\t4");
}

// The length 63 is exact, so a change in the dumped layout shows up here. The chunk is named '=x'
// because the name is part of the dump and would alter its size. The reloaded function is called
// without an argument, so a or 20 gives 20 and the result is 21; print is a C function and has no
// bytecode to dump.
TEST_F(VmStringLibTest, Dump) {
    Check({
        {"return #string.dump(loadstring('', '=x'))", "63"},
        {"return loadstring(string.dump(function(a) return (a or 20) + 1 end))()", "21"},
        {"return string.dump(print)", "!unable to dump given function"},
        {"return string.dump(1)", "!bad argument #1 to 'dump' (function expected, got number)"},
    });
}

} // namespace
