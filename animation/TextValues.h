#pragma once
// Animated values of texts and script enumerations: tracks that switch, over time, which String or
// ScriptEnum a target holds. Texts are never blended: between two interpolating keys the earlier
// key's text holds below the middle of the gap (u < 0.5) and the later one's from the middle on; a
// stepped key holds for its whole gap. Contributions never scale a text, and an additive track
// writes its text unchanged into mAdditiveValue with contribution 0.
//
// The keyed, compressed and constant tracks are the generic ones over these value rules. Unknown
// tangent modes resolve differently: a String key is always stepped, a ScriptEnum key is a knot when
// it interpolates to the next key (the float rule). Compressed tracks keep their values (and so
// their texts) on the engine heap; copies deep-copy them. Writing a compressed text track emits the
// empty form (a zero key count) and leaves the track as it was.
#include "animation/CompressedKeys.h"
#include "animation/Interpolation.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "core/String.h"
#include "script/ScriptEnum.h"

template <class T>
struct TextValueTraits {
    static T Default() { return T(); }
    static T Zero() { return T(); }
    static T Blend(const T& a, const T& b, float u) { return u < 0.5f ? a : b; }
    static T Cubic(const T&, const T& p1, const T& p2, const T&, float u) { return u < 0.5f ? p1 : p2; }
    static T ScaleAdditive(const T& v, float) { return v; }
};

template <>
struct AnimatedValueTraits<String> : TextValueTraits<String> {};
template <>
struct AnimatedValueTraits<ScriptEnum> : TextValueTraits<ScriptEnum> {};

extern template class KeyframedValue<String>;
extern template class KeyframedValue<ScriptEnum>;
extern template class CompressedKeys<String>;
extern template class CompressedKeys<ScriptEnum>;
