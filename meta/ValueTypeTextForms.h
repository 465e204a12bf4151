#pragma once
#include <cstdint>

class String;

// The text forms of the float value types: each component widened to double and printed with
// "%f", separated by commas without spaces ((1, 0.5, -2) -> "1.000000,0.500000,-2.000000").
String FormatFloatComponents(const float* components, int32_t count);

// Reads components in order, never rejecting text: each is atof of what is left (leading blanks
// skipped, no number gives 0), then everything up to and including the next ',' is dropped; with
// no ',' left the later components read the same text again ("5" -> 5,5,5; "1,2" -> 1,2,2).
// Values beyond the float range become infinities.
void ParseFloatComponents(const String& text, float* components, int32_t count);

// The double narrowed to float the way the hardware rounds, without undefined overflow.
float NarrowToFloat(double value);
