#include "language/TextMarkup.h"

#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"

#include <cstring>

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(const char* text, const char* marker, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\0' || LowerAscii(text[i]) != LowerAscii(marker[i]))
            return false;
    }
    return true;
}

// One pass of core's restart rule for single-byte markers (see the header), in place: what is final
// is written to the front of the text's own buffer, which never passes the read position, so the
// bytes still to read are untouched. The scan looks back into the written part only for the spaces
// an opener absorbs.
void RemoveSpans(String& text, char open, char close) {
    const size_t size = text.size();
    if (!std::memchr(text.data(), open, size))
        return;
    char* const bytes = text.data();
    size_t pos = 0;
    size_t out = 0; // bytes written, at most pos
    bool changed = false;
    for (;;) {
        const char* h = static_cast<const char*>(std::memchr(bytes + pos, open, size - pos));
        const char* o = static_cast<const char*>(std::memchr(bytes + pos, close, size - pos));
        if (!h || !o || o < h)
            break;
        changed = true;
        const size_t hi = size_t(h - bytes);
        const size_t oi = size_t(o - bytes);
        // Spaces before the opener: those of the unread part, then, when only spaces stand between
        // the last removal and the opener, those already written.
        size_t before = 0;
        while (hi - before > pos && bytes[hi - 1 - before] == ' ')
            ++before;
        size_t written = 0;
        if (hi - before == pos) {
            while (written < out && bytes[out - 1 - written] == ' ')
                ++written;
        }
        const size_t t = before + written;
        bool afterStop = false;
        if (hi - before > pos)
            afterStop = bytes[hi - 1 - before] == '.';
        else if (written < out)
            afterStop = bytes[out - 1 - written] == '.';
        size_t i = 0;
        while (oi + 1 + i < size && bytes[oi + 1 + i] == ' ')
            ++i;
        const long long u = (long long)(t + i) - (afterStop ? 2 : 1);
        size_t taken = 0, after = 0;
        if (u > 0) {
            taken = t < size_t(u) ? t : size_t(u);
            const size_t more = size_t(u) - taken;
            after = i < more ? i : more;
        }
        if (taken <= before) {
            const size_t kept = hi - taken - pos;
            std::memmove(bytes + out, bytes + pos, kept);
            out += kept;
        } else {
            const size_t kept = hi - before - pos;
            std::memmove(bytes + out, bytes + pos, kept);
            out += kept;
            out -= taken - before; // written spaces the removal absorbs
        }
        pos = oi + 1 + after;
    }
    if (!changed)
        return;
    std::memmove(bytes + out, bytes + pos, size - pos);
    text.resize(out + size - pos);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The second removal, run over what the first one keeps as it comes: outside a span a closer stops
// the removal and it stays with all that follows; an opener begins a span the next closer ends; an
// opener still open at the end stays with all that follows it. Spaces the removals absorb are blank
// either way, so they do not matter here.
class BracedScan {
public:
    // False once a kept byte that is not blank has been seen (the answer is known).
    bool Feed(const char* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (mbInside) {
                mbInside = c != kActingClose[0];
            } else if (c == kActingOpen[0]) {
                mbInside = true;
            } else if (!IsBlank(c)) {
                mbVisible = true;
                return false;
            }
        }
        return true;
    }
    bool Visible() const { return mbVisible || mbInside; }

private:
    bool mbInside = false;
    bool mbVisible = false;
};

} // namespace

bool HasTextOutsideComments(const String& text) {
    const char* source = text.data();
    const size_t size = text.size();
    const char open = kCommentOpen[0];
    const char close = kCommentClose[0];
    BracedScan braced;
    size_t pos = 0;
    for (;;) {
        // The first removal's spans, as RemoveSpans finds them; what lies between them is kept.
        const char* h = static_cast<const char*>(std::memchr(source + pos, open, size - pos));
        const char* o = h ? static_cast<const char*>(std::memchr(source + pos, close, size - pos)) : nullptr;
        if (!h || !o || o < h)
            break;
        if (!braced.Feed(source + pos, size_t(h - source) - pos))
            return true;
        pos = size_t(o - source) + 1;
    }
    braced.Feed(source + pos, size - pos);
    return braced.Visible();
}

void FindDelimitedRanges(const char* text, DCArray<Range>& ranges, const char* open, const char* close) {
    ranges.ClearElements();
    if (!text || !open || !close)
        return;
    const size_t openLength = std::strlen(open);
    const size_t closeLength = std::strlen(close);
    if (openLength == 0 || closeLength == 0)
        return;
    bool inside = false;
    int32_t start = 0;
    for (int32_t at = 0; text[at] != '\0'; ++at) {
        if (!inside) {
            if (StartsWithIgnoringCase(text + at, open, openLength)) {
                start = at;
                inside = true;
            }
        } else if (StartsWithIgnoringCase(text + at, close, closeLength)) {
            ranges.Add(Range{start, at + int32_t(closeLength) - 1});
            inside = false;
        }
    }
}

void ExtractDelimitedSpans(const String& text, DCArray<String>& out, const char* open, const char* close,
                           DCArray<Range>* ranges) {
    DCArray<Range> local;
    DCArray<Range>& found = ranges ? *ranges : local;
    FindDelimitedRanges(text.c_str(), found, open, close);
    out.ClearElements();
    const int32_t openLength = int32_t(std::strlen(open));
    const int32_t closeLength = int32_t(std::strlen(close));
    for (const Range& range : found) {
        const int32_t first = range.min + openLength;
        const int32_t length = range.max - closeLength - range.min - openLength + 1;
        out.Add(length > 0 ? String(text.c_str() + first, size_t(length)) : String());
    }
}

String& StripTextComments(String& text) {
    RemoveSpans(text, kCommentOpen[0], kCommentClose[0]);
    RemoveSpans(text, kActingOpen[0], kActingClose[0]);
    return text.TrimWhitespace();
}

String& StripLineComments(String& text) { return StripTextComments(text); }

bool ShouldStripDirectorsComments() {
    bool strip = true;
    if (PropertySet* prefs = GameEngine::GetPreferences().Get())
        prefs->GetKeyValue(Symbol("Strip director's comments"), strip, true);
    return strip;
}

TypeDescription* TypeDescriptionGetter<Range>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Range> builder(sDescription, kTypeNoSizeBlock);
    static MemberDescription sMin, sMax;
    QV_META_MEMBER(builder, sMin, Range, min);
    QV_META_MEMBER(builder, sMax, Range, max);
    return builder.Get();
}
