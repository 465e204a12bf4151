/*
 * Builds the skeleton, animation and chore of the waving arm as file images in memory and stages
 * them on disk. A maker function fills an engine object and returns the bytes of its writer; an
 * empty vector is its one sign of failure, which WriteStagedDemoFile turns into an error text. The
 * files are tied together by name alone: the animation's track carries a joint name of the
 * skeleton, and the chore's resource carries the animation's name, so those constants must stay
 * shared.
 */
#include "tools/demo_builder/ArmWaveSource.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "animation/Skeleton.h"
#include "chore/Chore.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/MeshSource.h"

#include "EncodedAnimationValue.h"
#include "KeyStreamEncoder.h"

#include <cmath>
#include <fstream>
#include <memory>

namespace {

// localPos is relative to the parent joint and goes with parentIndex, while restPos is measured
// from the skeleton's origin. A null parent leaves the parent name at its default and is paired
// with index -1.
Skeleton::Entry MakeJoint(const char* name, const char* parent, int32_t parentIndex, const Vector3& localPos,
                          const Vector3& restPos) {
    Skeleton::Entry entry;
    entry.mJointName = Symbol(name);
    if (parent)
        entry.mParentName = Symbol(parent);
    entry.mParentIndex = parentIndex;
    entry.mLocalPos = localPos;
    entry.mRestXform.mTrans = restPos;
    return entry;
}

} // namespace

bool WriteStagedDemoFile(const std::string& stagingDir, const char* name, const std::vector<uint8_t>& bytes,
                         QVArchive::SourceMap& sources, std::string& error) {
    // Tested before the file is opened, so a failed maker neither creates nor truncates a staged
    // file.
    if (bytes.empty()) {
        error = std::string("cannot make \"") + name + "\"";
        return false;
    }
    const std::string path = stagingDir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream in its failed state and the write then does nothing, so it
    // shows up here as well.
    if (!out) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    // Key is the path on disk, value the name inside the archive. It is entered last, so a file
    // that failed is not listed.
    sources[String(path.c_str())] = String(name);
    return true;
}

std::vector<uint8_t> MakeDemoArmSkeletonBytes() {
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    const Vector3 elbow{1.0f, 0.0f, 0.0f};
    Skeleton skeleton;
    // A parent index is a position in mEntries, so the order of these calls is part of the data:
    // root 0, upper joint 1, elbow 2, head 3, jaw 4. Inserting a joint earlier means renumbering
    // the indices after it.
    skeleton.mEntries.Add(MakeJoint(kDemoArmRootJointName, nullptr, -1, origin, origin));
    skeleton.mEntries.Add(MakeJoint(kDemoArmJointNames[0], kDemoArmRootJointName, 0, origin, origin));
    skeleton.mEntries.Add(MakeJoint(kDemoArmJointNames[1], kDemoArmJointNames[0], 1, elbow, elbow));
    // Head and jaw carry no skin: the look-at turns the head, lip sync opens the jaw.
    const Vector3 head{0.0f, 0.5f, 0.0f};
    const Vector3 jaw{0.0f, -0.1f, 0.05f};
    skeleton.mEntries.Add(MakeJoint(kDemoHeadJointName, kDemoArmRootJointName, 0, head, head));
    // The first joint whose parent is off the origin, so local and rest position differ: (0, 0.5,
    // 0) + (0, -0.1, 0.05) gives a rest position of (0, 0.4, 0.05).
    skeleton.mEntries.Add(MakeJoint(kDemoJawJointName, kDemoHeadJointName, 3, jaw, head + jaw));
    return skeleton.WriteFileBytes();
}

std::vector<uint8_t> MakeAnimationChoreBytes(const AnimationChoreSpec& spec) {
    // Declared before the chore, so a cache made here is destroyed after the chore and the
    // resources it holds.
    std::unique_ptr<ObjectCache> ownCache;
    if (!ObjectCache::Get())
        ownCache = std::make_unique<ObjectCache>();
    Chore chore;
    chore.mName = spec.mName.c_str();
    chore.mLength = spec.mLength;
    chore.mRenderDelay = spec.mRenderDelay;

    ChoreResource* resource = new ChoreResource();
    chore.mResources.Add(Ptr<ChoreResource>(resource));
    chore.mNumResources = chore.mResources.GetSize();
    resource->mpChore = Ptr<Chore>(&chore);
    resource->mResName = spec.mResourceName.c_str();
    resource->mResLength = spec.mResourceLength;
    // Only the end is set, and it follows the chore's length, not the resource's own length.
    ChoreResource::Block block;
    block.mEndTime = spec.mLength;
    resource->mBlocks.Add(block);
    auto* contribution = new KeyframedValue<float>(Symbol("contribution"));
    contribution->SetValueKind(eValueKindContribution);
    for (const auto& [time, value] : spec.mContributionKnots)
        contribution->AddKey(time, value, eTangentKnot);
    // The range is fixed at 0 to 1 and not worked out from the knots, so knots given in a spec
    // should stay within it.
    contribution->mMinVal = 0.0f;
    contribution->mMaxVal = 1.0f;
    resource->mControlAnimation.AddValue(contribution);
    resource->mControlAnimation.mLength = spec.mLength;

    for (const std::string& name : spec.mAgentNames) {
        ChoreAgent* agent = new ChoreAgent();
        chore.mAgents.Add(Ptr<ChoreAgent>(agent));
        agent->mpChore = Ptr<Chore>(&chore);
        agent->mAgentName = name.c_str();
        // The index points into the chore's resource list. There is one resource, so all agents
        // share entry 0.
        agent->AddResourceIndex(0);
    }
    chore.mNumAgents = chore.mAgents.GetSize();
    return chore.WriteFileBytes();
}

// Knots blend neighbouring keys spherically: the elbow turns evenly up to 90 degrees and back.
// 24-bit fields keep the stored keys within about 1e-7 of these.
std::vector<uint8_t> MakeDemoWaveAnimationBytes() {
    constexpr int32_t kKeys = 3;
    const float times[kKeys] = {0.0f, 1.0f, 2.0f};
    const float degrees[kKeys] = {0.0f, 90.0f, 0.0f};
    int32_t modes[kKeys];
    Transform keys[kKeys];
    for (int32_t i = 0; i < kKeys; ++i) {
        // A quaternion holds half the turning angle: 90 degrees becomes 45 degrees or 0.7854 rad,
        // and the key is (0, 0, 0.7071, 0.7071), a turn about +z.
        const float half = degrees[i] * 0.5f * 0.017453292f;
        modes[i] = eTangentKnot;
        keys[i].mRot = Quaternion{0.0f, 0.0f, std::sin(half), std::cos(half)};
        // Equal to the elbow's local position in the skeleton, so the track turns the joint
        // without shifting it.
        keys[i].mTrans = Vector3{1.0f, 0.0f, 0.0f};
    }
    // The writer stores only the classes animation files may hold.
    RegisterAnimatedValueTypes();
    const EncodedKeyTrack track = EncodeTransformKeys(times, modes, keys, kKeys, 24);
    // The value kind sits in the top byte: kind 3 shifted by 24, together with flag 0x200, gives
    // 0x03000200.
    const int32_t flags = (eValueKindNodeTransform << 24) | kAnimValueHomogeneous;
    // A track without values means the encoding failed. It becomes a null value here, so one test
    // below covers both the encoder and the value maker.
    EncodedAnimationValue* value =
        track.mValues.empty() ? nullptr : MakeCompressedTransformValue(track, Symbol(kDemoArmJointNames[1]), flags);
    if (!value)
        return {};
    Animation animation;
    animation.mName = Symbol(kDemoWaveAnimationName);
    animation.mLength = kDemoWaveLength;
    animation.AddValue(value);
    return animation.WriteFileBytes();
}

// The arm eases in over the first half second; without a "time" track the animation's clock is the
// chore's.
std::vector<uint8_t> MakeDemoWaveChoreBytes() {
    AnimationChoreSpec spec;
    spec.mName = kDemoWaveChoreName;
    spec.mLength = kDemoWaveLength;
    spec.mRenderDelay = kDemoWaveRenderDelay;
    spec.mAgentNames = {"default"};
    spec.mResourceName = kDemoWaveAnimationName;
    spec.mResourceLength = kDemoWaveLength;
    spec.mContributionKnots = {{0.0f, 0.0f}, {0.5f, 1.0f}};
    return MakeAnimationChoreBytes(spec);
}

// The && chain makes a file only after the one before it was staged. After a failure the files
// already staged stay listed in sources.
bool AddDemoArmWave(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    return WriteStagedDemoFile(stagingDir, kDemoArmSkeletonName, MakeDemoArmSkeletonBytes(), sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoWaveAnimationName, MakeDemoWaveAnimationBytes(), sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoWaveChoreName, MakeDemoWaveChoreBytes(), sources, error);
}
