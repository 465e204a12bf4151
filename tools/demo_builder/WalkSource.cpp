/*
 * Builds a one-second walk animation in memory and stages it, with the floor boxes, for the
 * archive. The animation joins a ground motion track, whose two keys are equal, to a three-key arm
 * swing that is first encoded and then wrapped as a compressed value. AddDemoWalk stages the
 * animation first and the floor second, because the floor's text source may be absent while the
 * animation needs no source file.
 */
#include "tools/demo_builder/WalkSource.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "tools/demo_builder/ArmWaveSource.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "tools/demo_builder/MeshSource.h"

#include "EncodedAnimationValue.h"
#include "KeyStreamEncoder.h"
#include "WalkBoxesSource.h"

#include <cmath>

namespace {

constexpr int32_t kMoverKind = 4;
constexpr float kDegrees = 0.017453292f;

KeyframedValue<Transform>* MakeGroundMotion() {
    auto* motion = new KeyframedValue<Transform>(Animation::GetRelativeNodeName());
    motion->SetValueKind(kMoverKind);
    Transform key;
    key.mTrans = Vector3{0.0f, 0.0f, 1.0f};
    motion->AddKey(0.0f, key, eTangentKnot);
    motion->AddKey(1.0f, key, eTangentKnot);
    // Both keys hold the same value, so that value is also the track's lower and upper bound.
    motion->mMinVal = key;
    motion->mMaxVal = key;
    return motion;
}

// The upper joint's swing as a compressed homogeneous transform track (the form the wave uses):
// knots blend neighbouring keys spherically, so the angle runs evenly between the keys.
AnimationValueInterfaceBase* MakeArmSwing() {
    constexpr int32_t kKeys = 3;
    const float times[kKeys] = {0.0f, 0.5f, 1.0f};
    const float degrees[kKeys] = {-kDemoWalkSwingDegrees, kDemoWalkSwingDegrees, -kDemoWalkSwingDegrees};
    int32_t modes[kKeys];
    Transform keys[kKeys];
    for (int32_t i = 0; i < kKeys; ++i) {
        // A quaternion takes the sine and cosine of half the angle: 20 degrees gives 0.1745
        // radians, so z is about 0.174 and w about 0.985.
        const float half = degrees[i] * 0.5f * kDegrees;
        modes[i] = eTangentKnot;
        keys[i].mRot = Quaternion{0.0f, 0.0f, std::sin(half), std::cos(half)};
    }
    const EncodedKeyTrack track = EncodeTransformKeys(times, modes, keys, kKeys, 24);
    // The value kind goes into the flags from bit 24 upwards.
    const int32_t flags = (eValueKindNodeTransform << 24) | kAnimValueHomogeneous;
    return track.mValues.empty() ? nullptr : MakeCompressedTransformValue(track, Symbol(kDemoArmJointNames[0]), flags);
}

} // namespace

std::vector<uint8_t> MakeDemoWalkAnimationBytes() {
    // The writer stores only the classes animation files may hold.
    RegisterAnimatedValueTypes();
    Animation animation;
    animation.mName = Symbol(kDemoWalkAnimationName);
    animation.mLength = 1.0f;
    // The swing is made and checked before MakeGroundMotion allocates anything, so the early
    // return leaves no ground motion object behind.
    AnimationValueInterfaceBase* swing = MakeArmSwing();
    if (!swing)
        return {};
    animation.AddValue(MakeGroundMotion());
    animation.AddValue(swing);
    return animation.WriteFileBytes();
}

bool AddDemoWalk(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                 std::string& error) {
    if (!WriteStagedDemoFile(stagingDir, kDemoWalkAnimationName, MakeDemoWalkAnimationBytes(), sources, error))
        return false;
    // A source folder without the floor's text (a test's own sources) packs no floor.
    std::string text;
    if (!ReadSourceFile(sourceDir + "/" + kDemoWalkBoxesSource, text))
        return true;
    std::string reason;
    const std::vector<uint8_t> walkBoxes = WriteWalkBoxesText(text, &reason);
    if (walkBoxes.empty()) {
        // The source's name goes in front of the reason, since the parser is handed only the text.
        error = std::string(kDemoWalkBoxesSource) + ": " + reason;
        return false;
    }
    return WriteStagedDemoFile(stagingDir, kDemoWalkBoxesName, walkBoxes, sources, error);
}
