/*
 * Builds the demo's lip-sync data: one-key jaw poses, a chore that plays one of them, a table from
 * phonemes to those poses, and a voice animation of phoneme keys. The voice names phonemes and the
 * table resolves them to a mouth animation or chore, so the phoneme and file names used in both
 * have to agree. The voice is made twice from the same keys, once as a plain keyed track and once
 * compressed. AddDemoLipSync makes and stages all of it, stopping at the first failure.
 */
#include "tools/demo_builder/LipSyncSource.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "animation/PhonemeKey.h"
#include "chore/Chore.h"
#include "chore/PhonemeTable.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/ArmWaveSource.h"

#include "EncodedAnimationValue.h"
#include "KeyStreamEncoder.h"
#include "PhonemeStreamEncoder.h"

#include <cmath>
#include <memory>

namespace {

constexpr float kMouthLength = 1.0f;
// The jaw's offset from the head in "arm.skl".
const Vector3 kJawOffset{0.0f, -0.1f, 0.05f};

// The handles of a table need a cache to name their records.
std::unique_ptr<ObjectCache> EnsureCache() { return ObjectCache::Get() ? nullptr : std::make_unique<ObjectCache>(); }

// Both voice tracks take their values from here, which keeps the keyed and the packed version the
// same. A key without a phoneme name becomes the engine's default key.
PhonemeKey VoiceKey(const DemoVoiceKey& key) {
    if (!key.mPhoneme)
        return PhonemeKey::GetDefault();
    return PhonemeKey(Symbol(key.mPhoneme), kDemoVoiceFadeIn, kDemoVoiceHold, kDemoVoiceFadeOut, kDemoVoiceTarget);
}

// The stream's index of a phoneme name; 13 (refused by the reader) for none.
uint32_t StreamIndex(const Symbol& phoneme) {
    for (int32_t i = 0; i < kStreamPhonemeCount; ++i) {
        if (GetStreamPhoneme(i) == phoneme)
            return uint32_t(i);
    }
    return uint32_t(kStreamPhonemeCount);
}

// Stepped tangents hold each key until the next one; phonemes are names and cannot be blended
// between keys.
AnimationValueInterfaceBase* MakeSteppedTrack(const std::vector<DemoVoiceKey>& keys) {
    auto* track = new KeyframedValue<PhonemeKey>(Symbol("Phoneme"));
    track->SetValueKind(eValueKindProperty);
    for (const DemoVoiceKey& key : keys)
        track->AddKey(key.mTime, VoiceKey(key), eTangentStepped);
    return track;
}

// Times and values go to the encoder as parallel arrays, entry i of one belonging to entry i of
// the other. Gives null when the encoder returns no values.
AnimationValueInterfaceBase* MakePackedTrack(const std::vector<DemoVoiceKey>& keys) {
    std::vector<float> times;
    std::vector<PhonemeStreamKey> packed;
    for (const DemoVoiceKey& key : keys) {
        const PhonemeKey value = VoiceKey(key);
        times.push_back(key.mTime);
        packed.push_back({StreamIndex(value.mPhoneme), value.mFadeInTime, value.mHoldTime, value.mFadeOutTime,
                          value.mTargetContribution});
    }
    // 32-bit fields: halves of the block's scale decode exactly, so the packed envelopes end when the
    // keyed ones do.
    const EncodedKeyTrack track = EncodePhonemeKeys(times.data(), packed.data(), int32_t(keys.size()), 32);
    if (track.mValues.empty())
        return nullptr;
    // The value kind sits in the top byte of the flags; it is the same kind the stepped track sets
    // with SetValueKind.
    return MakeCompressedPhonemeValue(track, Symbol("Phoneme"), eValueKindProperty << 24);
}

} // namespace

const std::vector<DemoMouthShape>& GetDemoMouthShapes() {
    // The degrees are how far the jaw turns. These file names are repeated in
    // MakeDemoMouthTableBytes and, for "mouth_fv.anm", in the chore, so rename them together.
    static const std::vector<DemoMouthShape> sShapes = {
        {"mouth_aa.anm", 20.0f}, {"mouth_ee.anm", 10.0f},  {"mouth_mm.anm", 2.0f},
        {"mouth_fv.anm", 6.0f},  {"mouth_rest.anm", 0.0f},
    };
    return sShapes;
}

const std::vector<DemoVoiceKey>& GetDemoVoiceHelloKeys() {
    static const std::vector<DemoVoiceKey> sKeys = {
        {0.0f, nullptr}, {0.27f, "AA"}, {0.77f, "MM"}, {1.02f, "EE"}, {1.27f, "FV"},
    };
    return sKeys;
}

// A single key at time 0 makes a held pose, not a movement. Returns no bytes when the key could
// not be encoded.
std::vector<uint8_t> MakeDemoMouthBytes(const DemoMouthShape& shape) {
    const float times[1] = {0.0f};
    int32_t modes[1] = {eTangentKnot};
    Transform keys[1];
    // A quaternion takes half the rotation angle, and 0.017453292 converts degrees to radians. For
    // 20 degrees half is about 0.1745, giving x = 0.1736 and w = 0.9848, a turn about the x axis.
    const float half = shape.mDegrees * 0.5f * 0.017453292f;
    keys[0].mRot = Quaternion{std::sin(half), 0.0f, 0.0f, std::cos(half)};
    // The key holds a whole transform, so the jaw's offset has to be given along with its
    // rotation.
    keys[0].mTrans = kJawOffset;
    RegisterAnimatedValueTypes();
    const EncodedKeyTrack track = EncodeTransformKeys(times, modes, keys, 1, 24);
    const int32_t flags = (eValueKindNodeTransform << 24) | kAnimValueHomogeneous;
    EncodedAnimationValue* value =
        track.mValues.empty() ? nullptr : MakeCompressedTransformValue(track, Symbol(kDemoJawJointName), flags);
    if (!value)
        return {};
    Animation animation;
    animation.mName = Symbol(shape.mName);
    animation.mLength = kMouthLength;
    animation.AddValue(value);
    return animation.WriteFileBytes();
}

std::vector<uint8_t> MakeDemoMouthChoreBytes() {
    AnimationChoreSpec spec;
    spec.mName = kDemoMouthFvChoreName;
    spec.mLength = kMouthLength;
    spec.mAgentNames = {"default"};
    spec.mResourceName = "mouth_fv.anm";
    spec.mResourceLength = kMouthLength;
    // Two knots of 1 at the start and end keep the animation at full contribution for the whole
    // chore.
    spec.mContributionKnots = {{0.0f, 1.0f}, {kMouthLength, 1.0f}};
    return MakeAnimationChoreBytes(spec);
}

std::vector<uint8_t> MakeDemoMouthTableBytes() {
    // Null when a cache already exists, which is then used and left alone. A cache made here is
    // declared before the table so that it is destroyed after it, handles included.
    const std::unique_ptr<ObjectCache> ownCache = EnsureCache();
    PhonemeTable table;
    table.mName = kDemoMouthTableName;
    table.AddAnimation(Symbol("AA"), Handle<Animation>("mouth_aa.anm"));
    table.AddAnimation(Symbol("EE"), Handle<Animation>("mouth_ee.anm"));
    table.AddAnimation(Symbol("MM"), Handle<Animation>("mouth_mm.anm"));
    // "FV" alone goes through a chore; the other phonemes name their animation directly.
    table.AddChore(Symbol("FV"), Handle<Chore>(kDemoMouthFvChoreName));
    table.AddAnimation(Symbol("Default"), Handle<Animation>("mouth_rest.anm"));
    return table.WriteFileBytes();
}

// The two variants differ only in the track and the animation's name; keys and length are shared.
std::vector<uint8_t> MakeDemoVoiceHelloBytes(bool packed) {
    RegisterAnimatedValueTypes();
    const std::vector<DemoVoiceKey>& keys = GetDemoVoiceHelloKeys();
    AnimationValueInterfaceBase* track = packed ? MakePackedTrack(keys) : MakeSteppedTrack(keys);
    if (!track)
        return {};
    Animation animation;
    animation.mName = Symbol(packed ? kDemoVoiceHelloPackedName : kDemoVoiceHelloName);
    animation.mLength = kDemoVoiceHelloLength;
    animation.AddValue(track);
    return animation.WriteFileBytes();
}

bool AddDemoLipSync(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    for (const DemoMouthShape& shape : GetDemoMouthShapes()) {
        if (!WriteStagedDemoFile(stagingDir, shape.mName, MakeDemoMouthBytes(shape), sources, error))
            return false;
    }
    return WriteStagedDemoFile(stagingDir, kDemoMouthFvChoreName, MakeDemoMouthChoreBytes(), sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoMouthTableName, MakeDemoMouthTableBytes(), sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoVoiceHelloName, MakeDemoVoiceHelloBytes(false), sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoVoiceHelloPackedName, MakeDemoVoiceHelloBytes(true), sources, error);
}
