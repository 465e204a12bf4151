#pragma once
// The start-up registration of the animated value classes.

// For each value type, in the fixed registration order (AnimOrChore, bool, Color, float, the
// handles, int, PhonemeKey, Quaternion, ScriptEnum, String, the two vertex samples, Transform,
// Vector3, Polar): the descriptions of KeyframedValue<T>, CompressedKeys<T> and SingleValue<T>, in
// that order; then every class an animation file may store joins the stored-class list. A second
// call builds nothing again.
void RegisterAnimatedValueTypes();
// The text, enumeration and phoneme classes join the stored-class list.
void RegisterTextAndPhonemeValueTypes();
