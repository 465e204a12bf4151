// Any bytes through the string operations: no out-of-bounds access, no endless loop, and the few
// results that can be checked cheaply are checked.
#include "core/String.h"
#include "core/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Cuts the input into three byte strings by the first two bytes.
void Split(const uint8_t* data, size_t size, String parts[3]) {
    // Without two length bytes the whole input becomes the first part, and the other two are left
    // as passed in, empty here.
    if (size < 2) {
        parts[0].assign(reinterpret_cast<const char*>(data), size);
        return;
    }
    const char* text = reinterpret_cast<const char*>(data + 2);
    size_t n = size - 2;
    // The modulus is one more than the bytes left, so a part may be empty or take everything.
    // Bytes 5 and 9 followed by abc give n = 3, a = 5 % 4 = 1 and b = 9 % 3 = 0: the parts are
    // "a", "" and "bc".
    size_t a = n ? data[0] % (n + 1) : 0;
    size_t b = (n - a) ? data[1] % (n - a + 1) : 0;
    parts[0].assign(text, a);
    parts[1].assign(text + a, b);
    parts[2].assign(text + a + b, n - a - b);
}

size_t Count(const String& s, char c) {
    size_t n = 0;
    for (char x : s)
        n += x == c;
    return n;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    String parts[3];
    Split(data, size, parts);
    const String& text = parts[0];
    const String& a = parts[1];
    const String& b = parts[2];

    WildcardMatch(a.c_str(), text.c_str());
    text.MatchesWildcard(a);
    Check(text.Contains(a) == (text.find(a) != String::npos));
    Check(text.StartsWith(a) == (text.size() >= a.size() && text.substr(0, a.size()) == a));
    text.EndsWith(a);
    text.ContainsIgnoreCase(a);
    Check(text.EqualsIgnoreCase(text));
    text.HasPathSeparator();
    text.GetFileName();
    text.GetPath();
    text.GetExtension();
    text.GetParentFolderName();
    Check(String(text).ToLower().Crc32(true) == text.Crc32(false));

    // The operations below change their string in place, so s is set back to the input before each
    // group.
    String s = text;
    s.EscapeBackslashes();
    // Every backslash must add exactly one character: three characters with one backslash among
    // them come out as four.
    Check(s.size() == text.size() + Count(text, '\\'));
    s = text;
    s.ReplaceAll(a, b);
    s = text;
    // The parity of the input size picks the flag, so both values are reached without spending an
    // input byte.
    s.RemoveBracketedText(a, b, size % 2 == 0);
    Check(s.size() <= text.size());
    s = text;
    s.RemoveBracketedText("(", ")", true);
    s = text;
    s.TrimWhitespace().TrimTrailingLineBreaks().RemoveSpaces().RemoveCharacters(a);
    s = text;
    s.ToUpper().SlashesToBackslashes().BackslashesToSlashes().SpacesToUnderscores();
    s = text;
    s.SetExtension(a.c_str()).RemoveExtension();
    return 0;
}
