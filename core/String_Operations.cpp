// String's own text operations. They work on bytes: only ASCII letters have a case, and bytes from 0x80
// up are never changed. Every position handed to erase/replace lies inside the text.
#include "core/CRC32.h"
#include "core/CRC64.h"
#include "core/String.h"
#include "core/StringUtils.h"

namespace {

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

String LowerCopy(const String& s) {
    String out(s);
    out.ToLower();
    return out;
}

// The last '\', else the last '/'.
size_t LastSeparator(const String& s) {
    size_t at = s.rfind('\\');
    return at != String::npos ? at : s.rfind('/');
}

} // namespace

bool String::MatchesWildcard(const String& text) const { return WildcardMatch(c_str(), text.c_str()); }

bool String::MatchesWildcardCString(const char* text) const { return WildcardMatch(c_str(), text ? text : ""); }

bool String::EqualsIgnoreCase(const String& other) const {
    size_t n = size();
    if (n != other.size())
        return false;
    const char* a = data();
    const char* b = other.data();
    // From the end: names compared here are mostly paths, which share their folders and differ last.
    while (n-- > 0)
        if (kLowerCaseTable[uint8_t(a[n])] != kLowerCaseTable[uint8_t(b[n])])
            return false;
    return true;
}

bool String::StartsWith(const String& prefix) const {
    size_t n = prefix.size();
    return n <= size() && std::memcmp(data(), prefix.data(), n) == 0;
}

bool String::EndsWith(const String& suffix) const {
    size_t n = suffix.size();
    if (empty())
        return false;
    return n <= size() && std::memcmp(data() + size() - n, suffix.data(), n) == 0;
}

bool String::Contains(const String& other) const { return find(other) != npos; }

bool String::ContainsIgnoreCase(const String& other) const {
    if (other.empty())
        return true;
    return LowerCopy(*this).find(LowerCopy(other)) != npos;
}

// One pass over the characters: a search for either of two characters scans the pair per character.
bool String::HasPathSeparator() const {
    for (const char c : *this) {
        if (c == '/' || c == '\\')
            return true;
    }
    return false;
}

String& String::ToLower() {
    for (char& c : *this)
        c = char(kLowerCaseTable[uint8_t(c)]);
    return *this;
}

String& String::ToUpper() {
    for (char& c : *this)
        c = ToUpperAscii(c);
    return *this;
}

String& String::SlashesToBackslashes() {
    for (char& c : *this)
        if (c == '/')
            c = '\\';
    return *this;
}

String& String::BackslashesToSlashes() {
    for (char& c : *this)
        if (c == '\\')
            c = '/';
    return *this;
}

String& String::SpacesToUnderscores() {
    for (char& c : *this)
        if (c == ' ')
            c = '_';
    return *this;
}

String& String::EscapeBackslashes() { return ReplaceAll("\\", "\\\\"); }

String& String::TrimTrailingLineBreaks() {
    while (!empty() && (back() == '\n' || back() == '\r'))
        pop_back();
    return *this;
}

String& String::TrimWhitespace() {
    size_t end = size();
    while (end && IsTrimmed((*this)[end - 1]))
        --end;
    size_t start = 0;
    while (start < end && IsTrimmed((*this)[start]))
        ++start;
    erase(end);
    erase(0, start);
    return *this;
}

String& String::RemoveSpaces() { return RemoveCharacters(" "); }

String& String::RemoveCharacters(const String& set) {
    if (set.empty())
        return *this;
    char* d = data();
    size_t kept = 0, n = size();
    for (size_t i = 0; i < n; ++i)
        if (!std::memchr(set.data(), d[i], set.size()))
            d[kept++] = d[i];
    resize(kept);
    return *this;
}

// Built in one pass: the text after each replacement is searched from right after the matched bytes,
// which is where a search after the inserted replacement would start.
String& String::ReplaceAll(const String& find, const String& replacement) {
    size_t n = find.size();
    if (n == 0 || size() < n)
        return *this;
    size_t at = this->find(find);
    if (at == npos)
        return *this;
    String out;
    size_t from = 0;
    for (; at != npos; at = this->find(find, from)) {
        out.append(data() + from, at - from);
        out.append(replacement);
        from = at + n;
    }
    out.append(data() + from, size() - from);
    *this = std::move(out);
    return *this;
}

String& String::RemoveExtension() {
    size_t dot = rfind('.');
    if (dot != npos)
        erase(dot, 99999);
    return *this;
}

String& String::SetExtension(const char* extension) {
    size_t dot = rfind('.');
    if (dot != npos)
        erase(dot + 1, 99999);
    else
        append(".");
    append(extension ? extension : "");
    return *this;
}

String String::GetFileName() const {
    size_t at = LastSeparator(*this);
    return at == npos ? *this : substr(at + 1);
}

String String::GetPath() const {
    size_t at = LastSeparator(*this);
    if (at == npos)
        return EmptyString;
    String out(*this);
    out.erase(at + 1, 9999);
    return out;
}

String String::GetExtension() const {
    size_t dot = rfind('.');
    if (dot == npos)
        return EmptyString;
    return String(c_str() + dot + 1);
}

String String::GetParentFolderName() const {
    size_t at = rfind('\\');
    if (at == npos)
        return *this;
    return substr(0, at).GetFileName();
}

uint32_t String::Crc32(bool exact) const {
    return exact ? CRC32(0, data(), size()) : CRC32LowerCase(0, data(), size());
}

// One span at a time, each from the first opening marker to the first closing marker; the erase runs
// from the opening marker to the closing marker's first byte. With absorbSpaces the spaces around the
// span collapse to one, or two after a full stop, taken first from those before it.
String& String::RemoveBracketedText(const String& open, const String& close, bool absorbSpaces) {
    const char* openText = open.c_str();
    const char* closeText = close.c_str();
    auto locate = [this](const char* marker) { return *marker ? find(marker) : npos; };
    for (size_t h = locate(openText), o = locate(closeText); h != npos && o != npos && h < o;
         h = locate(openText), o = locate(closeText)) {
        if (absorbSpaces) {
            const char* d = data();
            size_t t = 0;
            while (t < h && d[h - 1 - t] == ' ')
                ++t;
            bool afterStop = t < h && d[h - 1 - t] == '.';
            size_t i = 0;
            while (o + 1 + i < size() && d[o + 1 + i] == ' ')
                ++i;
            long long u = (long long)(t + i) - (afterStop ? 2 : 1);
            if (u > 0) {
                size_t m = t < size_t(u) ? t : size_t(u);
                h -= m;
                size_t more = size_t(u) - m;
                o += i < more ? i : more;
            }
        }
        erase(h, o - h + 1);
    }
    return *this;
}
