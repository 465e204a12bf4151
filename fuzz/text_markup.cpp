// Line texts with markup from untrusted bytes: the strip must equal core's restart routine (brackets,
// then braces, then the trim), and the span scans must stay inside the text and end.
//
// MakeTextMarkupSeeds (tools/language_tools) lays the seeds; tests/language/TextMarkupFuzzReplayTest
// replays them.
#include "language/TextMarkup.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const String text(reinterpret_cast<const char*>(data), size);
    String stripped = text;
    StripTextComments(stripped);
    String core = text;
    core.RemoveBracketedText(String("["), String("]"), true);
    core.RemoveBracketedText(String("{"), String("}"), true);
    core.TrimWhitespace();
    if (stripped.size() != core.size() || std::memcmp(stripped.data(), core.data(), core.size()) != 0)
        __builtin_trap();
    DCArray<String> spans;
    DCArray<Range> ranges;
    ExtractDelimitedSpans(text, spans, kActingOpen, kActingClose, &ranges);
    for (const Range& range : ranges) {
        if (range.min < 0 || range.max < range.min || size_t(range.max) >= std::strlen(text.c_str()))
            __builtin_trap();
    }
    ExtractDelimitedSpans(text, spans, kCommentOpen, kCommentClose);
    return 0;
}
