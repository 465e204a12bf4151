#pragma once
// The engine's one text type: 24 bytes, up to 22 bytes inline, longer text in a buffer from the string
// pool (StringBufferPool). See StringCore.h for the layout and the std::string-like operations.
// Any thread may create and free Strings; short ones never lock.
#include "core/StdFunctionObjects.h"
#include "core/StringCore.h"

#include <cstdint>
#include <iosfwd>

struct StringAllocator {
    static void* Allocate(size_t bytes);
    static void Free(void* p);
    static constexpr bool kCutWhenRefused = false;
};

class String : public StringCore<String, StringAllocator> {
public:
    using StringCore::StringCore;
    using StringCore::operator=;

    static const String EmptyString;

    static String FromCString(const char* text) { return String(text); } // null gives ""
    static String Clone(const String& source) { return source; }

    // Numbers to text through the C library's formatting: "%d", "%u", "%llu", "%f" (1.5 -> "1.500000").
    static String FromInt(int32_t value);
    static String FromUInt(uint32_t value);
    static String FromUInt64(uint64_t value);
    static String FromFloat(float value);

    // This string is the pattern; see WildcardMatch (StringUtils.h).
    bool MatchesWildcard(const String& text) const;
    bool MatchesWildcardCString(const char* text) const;
    bool NotMatchesWildcard(const String& text) const { return !MatchesWildcard(text); }

    // Comparison and search. Only ASCII letters have a case; bytes from 0x80 up never fold.
    bool EqualsIgnoreCase(const String& other) const;
    bool StartsWith(const String& prefix) const; // true for an empty prefix
    bool EndsWith(const String& suffix) const;   // false for an empty string, whatever the suffix
    bool Contains(const String& other) const;    // true for an empty other
    bool ContainsIgnoreCase(const String& other) const;
    bool HasPathSeparator() const; // a '\' or a '/'

    // Changes in place; each returns this string.
    String& ToLower();
    String& ToUpper();
    String& SlashesToBackslashes();
    String& BackslashesToSlashes();
    String& SpacesToUnderscores();
    String& EscapeBackslashes();      // each '\' becomes "\\"
    String& TrimTrailingLineBreaks(); // '\n' and '\r' off the end
    String& TrimWhitespace();         // space, tab, '\n', '\r' off both ends
    String& RemoveSpaces();
    String& RemoveCharacters(const String& set);
    // Left to right; the inserted text is never searched again. An empty `find` changes nothing.
    String& ReplaceAll(const String& find, const String& replacement);
    // Removes each span from an `open` marker to the next `close` marker (markers up to their first NUL),
    // first to first, until a marker is missing or the close comes first. With `absorbSpaces` the spaces
    // around a span collapse to one (two after a '.').
    String& RemoveBracketedText(const String& open, const String& close, bool absorbSpaces);
    String& RemoveExtension();                   // from the last '.' on; none: unchanged
    String& SetExtension(const char* extension); // null counts as ""

    // Path pieces; a '\' anywhere wins over '/'.
    String GetFileName() const;         // after the last separator; none: the whole text
    String GetPath() const;             // up to and including the last separator; none: ""
    String GetExtension() const;        // after the last '.' (up to a NUL); none: ""
    String GetParentFolderName() const; // file name of the text before the last '\'; no '\': the whole text

    // CRC-32 of the bytes; with `exact` false, 'A'..'Z' are folded first. The empty text gives 0.
    uint32_t Crc32(bool exact) const;
};

extern template class StringCore<String, StringAllocator>;

std::ostream& operator<<(std::ostream& out, const String& text);

// The same value as std::hash<std::string_view> over the text, computed out of line so that this
// header needs neither definition.
template <>
struct std::hash<String> {
    size_t operator()(const String& s) const noexcept;
};
