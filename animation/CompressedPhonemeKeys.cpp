/*
 * Evaluates a phoneme track straight from its packed bits and holds the key found for a time,
 * without blending towards the next one. A Decoder carries the read position and the current
 * block's widths and scale, and DecodeNext moves it one key forward. Serialize and SetStreams both
 * run Validate, which walks the whole track with a throwaway decoder; later decoding relies on
 * that walk having passed. ComputeValue keeps its place in mDecoder between calls, while
 * GetKeyData works on separate state.
 */
#include "animation/CompressedPhonemeKeys.h"

#include "animation/AnimationValueReflection.h"
#include "animation/Interpolation.h"
#include "meta/ComputedValue.h"
#include "meta/MetaStream.h"
#include "meta/RegisteredTypes.h"

#include <bit>
#include <vector>

namespace {

constexpr uint32_t kHeaderBits = 32;

// v / (2^w − 1) for a width of 1 to 32 (all ones at 32).
float Unit(uint32_t value, uint32_t width) {
    // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case. Width 3 gives
    // max = 7, so a value of 5 becomes 0.714; width 0 would divide by zero and has to be handled
    // by the caller.
    const uint32_t max = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    return float(value) / float(max);
}

} // namespace

uint32_t CompressedPhonemeKeys::HeaderField(uint32_t position, uint32_t width) const {
    uint32_t value = 0;
    const uint8_t w = uint8_t(width);
    const_cast<BitBuffer&>(mValueBits).ReadFields(position, &value, &w, 1);
    return value;
}

int32_t CompressedPhonemeKeys::GetNumKeys() { return int32_t(HeaderField(0, 14)); }

void CompressedPhonemeKeys::DecodeNext(Decoder& d) const {
    BitBuffer& bits = const_cast<BitBuffer&>(mValueBits);
    ++d.mKeyIndex;
    ++d.mKeysInBlock;
    // A fresh decoder has block length 1, so its first call lands here and reads a block header.
    // With length 3 the keys count 0, 1, 2, and the next call reaches 3 and reads another header.
    if (d.mKeysInBlock >= d.mBlockLength) {
        uint8_t widths[6];
        for (uint32_t i = 0; i < 4; ++i)
            widths[i] = uint8_t(HeaderField(14 + 3 * i, 3));
        widths[4] = uint8_t(HeaderField(26, 3) + 1);
        widths[5] = 32;
        uint32_t fields[6];
        d.mReadPosition = bits.ReadFields(d.mReadPosition, fields, widths, 6);
        for (int32_t i = 0; i < 4; ++i) {
            // A width field can itself have up to 7 bits and so ask for a width up to 127.
            // Clamping keeps each later read within one 32-bit word, while mbBad stays set until
            // the decoder is replaced.
            d.mbBad |= fields[i] > 32;
            d.mWidths[i] = uint8_t(fields[i] > 32 ? 32 : fields[i]);
        }
        d.mBlockLength = uint8_t(fields[4] == 0 ? 1 : fields[4]);
        d.mScale = std::bit_cast<float>(fields[5]);
        d.mKeysInBlock = 0;
    }
    const uint8_t widths[5] = {uint8_t(HeaderField(29, 3)), d.mWidths[0], d.mWidths[1], d.mWidths[2], d.mWidths[3]};
    uint32_t fields[5];
    d.mReadPosition = bits.ReadFields(d.mReadPosition, fields, widths, 5);
    PhonemeKey& key = d.mCurrentKey;
    const float scale = d.mScale;
    // Testing the width first also keeps Unit from dividing by zero. With scale 0.2, width 4 and a
    // raw 6, the fade-in is 0.2 · 6 / 15 = 0.08.
    key.mFadeInTime = widths[1] ? scale * Unit(fields[1], widths[1]) : scale;
    key.mHoldTime = widths[2] ? scale * Unit(fields[2], widths[2]) : 0.0f;
    key.mFadeOutTime = widths[3] ? scale * Unit(fields[3], widths[3]) : scale;
    key.mTargetContribution = widths[4] ? Unit(fields[4], widths[4]) : 1.0f;
    if (fields[0] < uint32_t(kStreamPhonemeCount)) {
        key.mPhoneme = GetStreamPhoneme(int32_t(fields[0]));
    } else {
        d.mbBad = true;
        key = PhonemeKey::GetDefault();
    }
}

void CompressedPhonemeKeys::Clear() {
    mTimes = CompressedTimeStream();
    mValueBits.SetBuffer(nullptr, 0);
    mDecoder = Decoder();
}

bool CompressedPhonemeKeys::Validate() {
    const int32_t n = GetNumKeys();
    bool ok = n == 0 || mValueBits.GetBitCount() >= kHeaderBits;
    Decoder probe;
    for (int32_t i = 0; ok && i < n; ++i) {
        DecodeNext(probe);
        ok = !probe.mbBad && probe.mReadPosition <= mValueBits.GetBitCount();
    }
    ok = ok && mTimes.Validate(n);
    mDecoder = Decoder();
    return ok;
}

bool CompressedPhonemeKeys::Serialize(AnimationLoadContext* context) {
    if (!context || !context->mpStream)
        return false;
    MetaStream& stream = *context->mpStream;
    if (stream.IsWriting()) {
        const uint8_t empty[2] = {0, 0}; // no value bytes, no time bytes
        stream.WriteBytes(empty, 2);
        return !stream.HasError();
    }
    Clear();
    // The order is that of the stream: values, then times. Validate comes last because it needs
    // both, and a failure at any point leaves an empty track instead of a half-read one.
    if (!LoadCompressedStream(*context, mValueBits) || !mTimes.Load(*context) || !Validate()) {
        Clear();
        return false;
    }
    return true;
}

bool CompressedPhonemeKeys::SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times,
                                       uint32_t timeBytes) {
    Clear();
    mValueBits.SetBuffer(values, valueBytes);
    mTimes.SetBytes(times, timeBytes);
    if (!Validate()) {
        Clear();
        return false;
    }
    return true;
}

void CompressedPhonemeKeys::ComputeValue(void* result, PlaybackController*, const float* contribution, float time) {
    if (mFlags & kAnimValueNeedsResort)
        Prepare();
    auto& out = *static_cast<ComputedValue<PhonemeKey>*>(result);
    const bool additive = (mFlags & kAnimValueAdditive) != 0;
    const int32_t n = GetNumKeys();
    if (n == 0) {
        WriteComputedZero(out, additive);
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int32_t k = mTimes.Seek(n, time, t0, t1);
    // Decoding runs forward, so an earlier key means starting over: from key 10, seeking 7 decodes
    // eight keys again, while seeking 12 decodes two.
    if (k < mDecoder.mKeyIndex)
        mDecoder = Decoder();
    while (mDecoder.mKeyIndex < k && mDecoder.mKeyIndex < n - 1)
        DecodeNext(mDecoder);
    const PhonemeKey& key = mDecoder.mbBad ? PhonemeKey::GetDefault() : mDecoder.mCurrentKey;
    WriteComputedValue(out, key, contribution ? *contribution : 1.0f, additive);
}

int32_t CompressedPhonemeKeys::GetKeyData(float* times, int32_t* tangentModes, void* values) {
    const int32_t n = GetNumKeys();
    if (n <= 0)
        return 0;
    if (times) {
        // Works on a copy so that the time stream used by evaluation is left alone.
        CompressedTimeStream stream = mTimes;
        stream.GetTimes(times, n);
    }
    if (tangentModes)
        for (int32_t i = 0; i < n; ++i)
            tangentModes[i] = eTangentFlat;
    if (auto* keys = static_cast<PhonemeKey*>(values)) {
        Decoder decoder;
        for (int32_t i = 0; i < n; ++i) {
            DecodeNext(decoder);
            keys[i] = decoder.mbBad ? PhonemeKey::GetDefault() : decoder.mCurrentKey;
        }
    }
    return n;
}

TypeDescription* CompressedPhonemeKeys::GetValueDescription() { return ::GetTypeDescription<PhonemeKey>(); }

TypeDescription* CompressedPhonemeKeys::GetTypeDescription() { return ::GetTypeDescription<CompressedPhonemeKeys>(); }

TypeDescription* TypeDescriptionGetter<CompressedPhonemeKeys>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<CompressedPhonemeKeys> builder(sDescription);
    builder.SetFunctions(&kAnimationValueFunctionTable<CompressedPhonemeKeys, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}

void InstallPhonemeValueTypes() {
    SetExternalTypeGetter("PhonemeKey", &GetTypeDescription<PhonemeKey>);
    SetExternalTypeGetter("CompressedPhonemeKeys", &GetTypeDescription<CompressedPhonemeKeys>);
}
