/*
 * Tests the text operations of String: wildcard matching, comparisons, edits in place, removal of
 * bracketed text, path pieces and checksums. Each test runs a table of inputs and expected results
 * through the operation and names the failing row. Two rules run through the tables: only the
 * ASCII letters are folded when case is ignored, and empty arguments have a defined result.
 */
#include "core/CRC32.h"
#include "core/String.h"
#include "core/StringUtils.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(StringOperationsTest, WildcardMatch) {
    // '?' takes exactly one byte and refuses a dot, so "a?c" fits "abc" but not "a.c". '*' may
    // take nothing, so "a*" fits "a". A '*' must also be able to take more after a failed try:
    // "*ab" fits "aaab" only once the star has taken "aa".
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*.D3DMESH", "body.d3dmesh", true},
        {"a?c", "a.c", false},
        {"a?c", "abc", true},
        {"", "", true},
        {"*", "", true},
        {"**", "", true},
        {"*a", "", false},
        {"a", "", false},
        {"", "a", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"a*", "a", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyyd", false},
        {"*x*", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", false},
        {"*ab", "aaab", true},
        {"\xC9*", "\xC9t\xE9", true}, // bytes from 0x80 compare as they are
        {"\xC9", "\xE9", false},
        {"\xFF?", "\xFFz", true},
        {"?", "\xFF", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << '"' << c.pattern << "\" vs \"" << c.text << '"';
    // The String is the pattern and the argument is the text to be matched.
    EXPECT_TRUE(String("*.prop").MatchesWildcard(String("Game.PROP")));
    EXPECT_TRUE(String("*.prop").MatchesWildcardCString("x.prop"));
    // A null text matches nothing, not even through the star.
    EXPECT_FALSE(String("*.prop").MatchesWildcardCString(nullptr));
    EXPECT_TRUE(String("*.prop").NotMatchesWildcard(String("x.lua")));
}

TEST(StringOperationsTest, Predicates) {
    using Predicate = std::function<bool(const String&, const String&)>;
    // Each lambda gives a member function the same shape, so that one table can serve all five.
    Predicate startsWith = [](const String& a, const String& b) { return a.StartsWith(b); };
    Predicate endsWith = [](const String& a, const String& b) { return a.EndsWith(b); };
    Predicate contains = [](const String& a, const String& b) { return a.Contains(b); };
    Predicate containsIc = [](const String& a, const String& b) { return a.ContainsIgnoreCase(b); };
    Predicate equalsIc = [](const String& a, const String& b) { return a.EqualsIgnoreCase(b); };
    struct Case {
        const char* name;
        // Points at the locals above, which outlive the table.
        Predicate* predicate;
        const char* a;
        const char* b;
        // An empty text starts with the empty string but does not end with it, although "abc" does
        // both. "abcb" ends with "b" even though an earlier "b" comes first, so finding the first
        // occurrence isn't enough. '[' and '{' differ by 0x20, just as 'A' and 'a' do, but they
        // aren't letters and must stay different; the same goes for 0xC9 and 0xE9.
        bool result;
    } cases[] = {
        {"StartsWith", &startsWith, "", "", true},
        {"StartsWith", &startsWith, "abc", "", true},
        {"StartsWith", &startsWith, "abc", "ab", true},
        {"StartsWith", &startsWith, "abc", "abcd", false},
        {"StartsWith", &startsWith, "xabc", "abc", false},
        {"EndsWith", &endsWith, "", "", false},
        {"EndsWith", &endsWith, "abc", "", true},
        {"EndsWith", &endsWith, "abc", "bc", true},
        {"EndsWith", &endsWith, "bc", "abc", false},
        {"EndsWith", &endsWith, "abcb", "b", true},
        {"Contains", &contains, "", "", true},
        {"Contains", &contains, "abc", "", true},
        {"Contains", &contains, "abc", "B", false},
        {"Contains", &contains, "abc", "bc", true},
        {"ContainsIgnoreCase", &containsIc, "aBc", "Bc", true},
        {"ContainsIgnoreCase", &containsIc, "", "", true},
        {"ContainsIgnoreCase", &containsIc, "\xC9t\xC9", "\xE9", false},
        {"EqualsIgnoreCase", &equalsIc, "Hello", "hELLO", true},
        {"EqualsIgnoreCase", &equalsIc, "Hello", "Hell", false},
        {"EqualsIgnoreCase", &equalsIc, "\xC9", "\xE9", false},
        {"EqualsIgnoreCase", &equalsIc, "[", "{", false},
        {"EqualsIgnoreCase", &equalsIc, "Xpath/to/b", "ypath/TO/b", false},
        {"EqualsIgnoreCase", &equalsIc, "path/to/X", "PATH/to/y", false},
        {"EqualsIgnoreCase", &equalsIc, "", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ((*c.predicate)(c.a, c.b), c.result) << c.name << "(\"" << c.a << "\", \"" << c.b << "\")";
    // Both kinds of slash count as separators.
    EXPECT_TRUE(String("a\\b").HasPathSeparator());
    EXPECT_TRUE(String("a/b").HasPathSeparator());
    EXPECT_FALSE(String("ab").HasPathSeparator());
}

TEST(StringOperationsTest, ChangesInPlace) {
    using Change = std::function<void(String&)>;
    // ReplaceAll does not look again at the text it has put in: "a" to "aa" turns "aaa" into six
    // letters and then ends. Matches don't overlap either, so "aa" to "a" on "aaaaa" replaces two
    // pairs and leaves the fifth letter, giving "aaa". An empty search text changes nothing.
    struct Case {
        const char* name;
        // RemoveExtension cuts at the last dot wherever it stands, so "dir.old\file" becomes
        // "dir". SetExtension replaces what follows the last dot, or adds a dot if there is none,
        // and a null extension leaves "name." with its dot.
        Change change;
        // A String rather than a C string, because one row has a NUL inside and needs an explicit
        // length.
        String input;
        // Trimming covers space, tab and line breaks but not the vertical tab. Trimming line
        // breaks stops at the first other byte from the end, so "a\n " keeps its line feed behind
        // the space.
        String expected;
    } cases[] = {
        {"ToLower", [](String& s) { s.ToLower(); }, "AbC\xC9z[", "abc\xC9z["},
        {"ToUpper", [](String& s) { s.ToUpper(); }, "aBc\xE9Z{", "ABC\xE9Z{"},
        {"SlashesToBackslashes", [](String& s) { s.SlashesToBackslashes(); }, "a/b/c", "a\\b\\c"},
        {"BackslashesToSlashes", [](String& s) { s.BackslashesToSlashes(); }, "a\\b\\c", "a/b/c"},
        {"SpacesToUnderscores", [](String& s) { s.SpacesToUnderscores(); }, " a b ", "_a_b_"},
        {"EscapeBackslashes", [](String& s) { s.EscapeBackslashes(); }, "a\\b\\\\", "a\\\\b\\\\\\\\"},
        {"TrimTrailingLineBreaks", [](String& s) { s.TrimTrailingLineBreaks(); }, "a\n\r\n", "a"},
        {"TrimTrailingLineBreaks", [](String& s) { s.TrimTrailingLineBreaks(); }, "\r\n", ""},
        {"TrimTrailingLineBreaks", [](String& s) { s.TrimTrailingLineBreaks(); }, "a\n ", "a\n "},
        {"TrimWhitespace", [](String& s) { s.TrimWhitespace(); }, " \t a b \r\n", "a b"},
        {"TrimWhitespace", [](String& s) { s.TrimWhitespace(); }, " \t\r\n ", ""},
        {"TrimWhitespace", [](String& s) { s.TrimWhitespace(); }, "\va\v", "\va\v"},
        {"RemoveSpaces", [](String& s) { s.RemoveSpaces(); }, " a b  c ", "abc"},
        {"RemoveCharacters", [](String& s) { s.RemoveCharacters("ac"); }, "abcabc", "bb"},
        {"RemoveCharacters", [](String& s) { s.RemoveCharacters(String("\0", 1)); }, String("a\0b", 3), "ab"},
        {"RemoveCharacters", [](String& s) { s.RemoveCharacters(""); }, "abc", "abc"},
        {"ReplaceAll", [](String& s) { s.ReplaceAll("a", "aa"); }, "aaa", "aaaaaa"},
        {"ReplaceAll", [](String& s) { s.ReplaceAll("", "x"); }, "abc", "abc"},
        {"ReplaceAll", [](String& s) { s.ReplaceAll("abcd", "x"); }, "abc", "abc"},
        {"ReplaceAll", [](String& s) { s.ReplaceAll("aa", "a"); }, "aaaaa", "aaa"},
        {"ReplaceAll", [](String& s) { s.ReplaceAll("ab", ""); }, "xabyab", "xy"},
        {"RemoveExtension", [](String& s) { s.RemoveExtension(); }, "a.b.c", "a.b"},
        {"RemoveExtension", [](String& s) { s.RemoveExtension(); }, "name", "name"},
        {"RemoveExtension", [](String& s) { s.RemoveExtension(); }, "dir.old\\file", "dir"},
        {"SetExtension", [](String& s) { s.SetExtension("prop"); }, "name", "name.prop"},
        {"SetExtension", [](String& s) { s.SetExtension("prop"); }, "name.old", "name.prop"},
        {"SetExtension", [](String& s) { s.SetExtension("prop"); }, "a.b.c", "a.b.prop"},
        {"SetExtension", [](String& s) { s.SetExtension(nullptr); }, "name", "name."},
        {"SetExtension", [](String& s) { s.SetExtension("x"); }, "name.", "name.x"},
    };
    for (const Case& c : cases) {
        // The operation edits its object, so it gets a copy and the row keeps its input for the
        // message.
        String s = c.input;
        c.change(s);
        EXPECT_EQ(s, c.expected) << c.name << "(\"" << c.input << "\")";
    }
}

TEST(StringOperationsTest, RemoveBracketedText) {
    struct Case {
        const char* text;
        const char* open;
        const char* close;
        // When set, the spaces on both sides of the removed text shrink to one, or to two after a
        // full stop: "a   (x)   b" becomes "a b", and "a.   (x)   b" becomes "a.  b". When clear,
        // all the spaces stay, which leaves two in "Hello  world".
        bool absorb;
        const char* expected;
    } cases[] = {
        {"Hello (aside) world", "(", ")", true, "Hello world"},
        {"End. (aside) Next", "(", ")", true, "End.  Next"},
        {"a (b", "(", ")", true, "a (b"},
        {"Hello (aside) world", "(", ")", false, "Hello  world"},
        {"(x) a (y) b (z)", "(", ")", true, " a b "},
        {"a ) b (c)", "(", ")", true, "a ) b (c)"}, // a close before the first open ends the work
        {"a   (x)   b", "(", ")", true, "a b"},
        {"   (x)", "(", ")", true, " "}, // all leading spaces count; one is kept
        {"a.   (x)   b", "(", ")", true, "a.  b"},
        {"a [[x]] b", "[[", "]]", false, "a ] b"}, // erases through the close marker's first byte
        {"abc", "", ")", true, "abc"},
        {"a (b) c", "(", "", true, "a (b) c"},
    };
    // One call removes every pair, as "(x) a (y) b (z)" shows. An open marker without its close,
    // or an empty marker, leaves the text as it was.
    for (const Case& c : cases) {
        String s(c.text);
        s.RemoveBracketedText(c.open, c.close, c.absorb);
        EXPECT_EQ(s, c.expected) << '"' << c.text << "\" absorb " << c.absorb;
    }
}

TEST(StringOperationsTest, PathPieces) {
    struct Case {
        const char* text;
        // The last backslash divides the name from the path. A forward slash counts only when
        // there is no backslash, so "a\b/c" gives the name "b/c".
        const char* fileName;
        // Keeps its trailing separator, so path and file name put together give the input again in
        // every row.
        const char* path;
        // Whatever follows the last dot of the whole text, even when that dot is in a folder's
        // name.
        const char* extension;
        // Only backslashes count here: "a\b\c.txt" gives "b", while "dir/file" has none and comes
        // back whole.
        const char* parentFolder;
    } cases[] = {
        {"file", "file", "", "", "file"},
        {"dir/file", "file", "dir/", "", "dir/file"},
        {"a\\b/c", "b/c", "a\\", "", "a"},
        {"a\\b\\c.txt", "c.txt", "a\\b\\", "txt", "b"},
        {"dir.old\\file", "file", "dir.old\\", "old\\file", "dir.old"},
        {"", "", "", "", ""},
        {"x\\", "", "x\\", "", "x"},
        {".hidden", ".hidden", "", "hidden", ".hidden"},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.GetFileName(), c.fileName) << c.text;
        EXPECT_EQ(s.GetPath(), c.path) << c.text;
        EXPECT_EQ(s.GetExtension(), c.extension) << c.text;
        EXPECT_EQ(s.GetParentFolderName(), c.parentFolder) << c.text;
    }
    EXPECT_EQ(String("a.b\0c", 5).GetExtension(), "b"); // taken up to a NUL
}

TEST(StringOperationsTest, Crc32) {
    // False folds the letters to lower case before the sum, so "ABC" gets the checksum that "abc"
    // has with case kept.
    EXPECT_EQ(String("ABC").Crc32(false), String("abc").Crc32(true));
    EXPECT_NE(String("ABC").Crc32(true), String("abc").Crc32(true));
    // The well-known check value of the standard CRC-32 for these nine digits.
    EXPECT_EQ(String("123456789").Crc32(true), 0xCBF43926u);
    EXPECT_EQ(String().Crc32(true), 0u);
    // The byte 0xC9 must go into the sum unfolded, so the result equals that of the plain
    // function.
    EXPECT_EQ(String("\xC9").Crc32(false), CRC32(0, "\xC9", 1));
}

} // namespace
