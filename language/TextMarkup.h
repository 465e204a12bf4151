#pragma once
// The markup inside line texts: director's comments between "[" and "]" and acting commands between
// "{" and "}". Shown text has both removed; the line length of silent lines reads the braced
// commands; scripts read the bracketed comments.
//
// Two scans with different rules:
// - finding spans (FindDelimitedRanges, ExtractDelimitedSpans) walks the text once, matching the
//   markers ignoring ASCII letter case; spans do not nest, and one left open at the end is dropped;
// - removing spans (StripTextComments) follows core's String::RemoveBracketedText byte for byte: the
//   first opening marker and the first closing marker of the whole text (exact bytes) bound the next
//   span, a closing marker before every opening one stops the removal, an opener without a closer
//   stays, and the spaces around a removed span collapse to one (two after a full stop). It does so
//   in one forward pass, in place.
// Main thread or any thread: no shared state.
#include "core/DCArray.h"
#include "core/String.h"
#include "meta/TypeName.h"

#include <cstdint>

// A span of a text: the index of the first byte of its opening marker and of the last byte of its
// closing marker (a reflected type of two signed 32-bit members "min" and "max").
struct Range {
    int32_t min = 0;
    int32_t max = 0;

    friend bool operator==(const Range&, const Range&) = default;
};

QV_TYPE_NAME(Range, "Range");
QV_DECLARE_TYPE_DESCRIPTION(Range);

inline constexpr const char* kCommentOpen = "[";
inline constexpr const char* kCommentClose = "]";
inline constexpr const char* kActingOpen = "{";
inline constexpr const char* kActingClose = "}";

// Fills ranges with the spans of the text in text order. Markers are compared over their byte
// lengths ignoring ASCII case; empty markers find nothing.
void FindDelimitedRanges(const char* text, DCArray<Range>& ranges, const char* open, const char* close);
// Empties out, then appends the inner text of every span (untrimmed). ranges, when given, receives
// the spans.
void ExtractDelimitedSpans(const String& text, DCArray<String>& out, const char* open, const char* close,
                           DCArray<Range>* ranges = nullptr);

// Removes the bracketed spans, then the braced spans, then white space at both ends; in place, and
// answers the text. StripLineComments is the same routine under the name the newer language
// getters use.
String& StripTextComments(String& text);
String& StripLineComments(String& text);
// Whether StripTextComments would leave anything of the text: a byte that is not white space outside
// the spans both removals take. Reads the text once and allocates nothing.
bool HasTextOutsideComments(const String& text);

// The preference "Strip director's comments" (parents searched): true when it or the preferences
// are missing.
bool ShouldStripDirectorsComments();
