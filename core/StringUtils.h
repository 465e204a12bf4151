#pragma once
// Free text functions over bytes; String's own text operations are its members (String.h).

// Whole-text match, case-insensitive for ASCII letters only: '*' matches any run (the empty one
// included), '?' one byte that is not '.'. An empty text matches only "", "*", "**", ...
bool WildcardMatch(const char* pattern, const char* text);

// Marks a named point for profiling (PerfCounter::Mark counts the pass); returns the label.
const char* ProfileMarker(const char* label);
