#pragma once
// One lip-sync key: the mouth shape (phoneme) and the envelope it is shown with (fade in, hold, fade
// out, peak contribution). Phoneme keys have no arithmetic: a track yields the key current at a
// time, never a blend of two. Between two knots, and after a stepped key, the earlier key holds;
// any other pair of tangent modes yields the default key {"Neutral", 0, 0, 0, 1}.
//
// Text form: "NAME [FADEIN [HOLD [FADEOUT [TARGET]]]]", parsed in the C locale; absent numbers give
// 0, 0, 0 and 1. A name longer than 255 characters is cut there and the scan continues with the
// rest. Converting a key to text fails (no text form is produced).
#include "animation/Interpolation.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

struct PhonemeKey {
    PhonemeKey();
    PhonemeKey(const Symbol& phoneme, float fadeIn, float hold, float fadeOut, float target)
        : mPhoneme(phoneme), mFadeInTime(fadeIn), mHoldTime(hold), mFadeOutTime(fadeOut), mTargetContribution(target) {}

    // The key every default-constructed key copies.
    static const PhonemeKey& GetDefault();

    // Field by field; a NaN field never compares equal.
    bool operator==(const PhonemeKey& other) const {
        return mPhoneme == other.mPhoneme && mFadeInTime == other.mFadeInTime && mHoldTime == other.mHoldTime &&
               mFadeOutTime == other.mFadeOutTime && mTargetContribution == other.mTargetContribution;
    }
    bool operator!=(const PhonemeKey& other) const { return !(*this == other); }

    // Parses the text form; false (key unchanged) when not even a name can be read.
    bool FromString(const char* text);

    Symbol mPhoneme;
    float mFadeInTime = 0.0f;
    float mHoldTime = 0.0f;
    float mFadeOutTime = 0.0f;
    float mTargetContribution = 1.0f;
};

// The phonemes a compressed phoneme stream names by index, in stream order (index 0 "AA" ... 12
// "Neutral").
constexpr int32_t kStreamPhonemeCount = 13;
const Symbol& GetStreamPhoneme(int32_t index);
const char* GetStreamPhonemeName(int32_t index);

template <>
struct AnimatedValueTraits<PhonemeKey> {
    static PhonemeKey Default() { return PhonemeKey::GetDefault(); }
    static PhonemeKey Zero() { return PhonemeKey::GetDefault(); }
    // A knot pair holds the earlier key; everything built from key arithmetic is the default key.
    static PhonemeKey Blend(const PhonemeKey& a, const PhonemeKey&, float) { return a; }
    static PhonemeKey Cubic(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, float) {
        return PhonemeKey::GetDefault();
    }
    static PhonemeKey ScaleAdditive(const PhonemeKey& v, float) { return v; }
};

QV_TYPE_NAME(PhonemeKey, "PhonemeKey");
QV_DECLARE_TYPE_DESCRIPTION(PhonemeKey);
