// Skeleton files read from untrusted bytes: the input is read as "a.skl" by the skeleton reader; when
// accepted, its rest data are prepared, an instance is made on a bare agent node, a homogeneous
// value of its first joint and a pose of every joint are bound, one update poses it and its skinning
// transforms are read; the skeleton is written, read back and written again (the two writes must
// match). A fault, a read outside the data, a loop or a leak traps under the sanitizers.
//
// MakeSklFileSeeds lays seeds with the engine's writer; tests/animation/SklFileFuzzReplayTest
// replays them.
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPose.h"
#include "core/FastTempAllocator.h"
#include "meta/MetaOperations_Intrinsic.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeSklFileSeeds();

namespace {

void SklFileRegister() {
    static const bool sRegistered = [] {
        MemoryContext::MakeMainThreadCurrent();
        InstallIntrinsicOperations();
        InstallAnimMixerOperationBatch();
        InstallSkeletonPoseMixerOperation();
        return true;
    }();
    (void)sRegistered;
}

void SklFilePose(Skeleton& skeleton) {
    Ptr<Node> agentNode(Node::Create());
    if (!agentNode)
        return;
    agentNode->ModifyRefCount(-1);
    SkeletonInstance* instance = SkeletonInstance::Create(&skeleton, nullptr, agentNode.Get());
    if (!instance)
        return;
    PlaybackController controller;
    controller.SetMixerContribution(0.5f);
    std::unique_ptr<SingleValue<Transform>> value;
    if (skeleton.GetEntryCount() > 0) {
        value = std::make_unique<SingleValue<Transform>>(
            skeleton.mEntries[0].mJointName, Transform{Quaternion{0.0f, 0.0f, 0.6f, 0.8f}, Vector3{1.0f, 2.0f, 3.0f}});
        value->SetValueKind(eValueKindNodeTransform);
        value->mFlags |= kAnimValueHomogeneous;
        instance->AddValue(&controller, value.get());
    }
    instance->Update(1);
    instance->Update(2);
    std::vector<Transform> records(size_t(instance->GetNodeCount()) + 1);
    instance->ComputeSkinningTransforms(records.data(), nullptr, int32_t(records.size()));
    volatile float sink = 0.0f; // every record is read: a stray value shows under the sanitizers
    for (const Transform& record : records)
        sink = sink + record.mTrans.x + record.mRot.w;
    agentNode->DeleteAllObjData();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SklFileRegister();
    Skeleton skeleton;
    if (!skeleton.ReadFileBytes(data, size, "a.skl"))
        return 0;
    if (skeleton.GetEntryCount() > Skeleton::kMaxEntries)
        std::abort();
    for (const Skeleton::Entry& entry : skeleton.mEntries)
        if (entry.mParentIndex >= skeleton.GetEntryCount())
            std::abort();
    SklFilePose(skeleton);

    const std::vector<uint8_t> first = skeleton.WriteFileBytes();
    Skeleton again;
    if (first.empty() || !again.ReadFileBytes(first.data(), first.size(), "b.skl"))
        std::abort();
    if (again.WriteFileBytes() != first)
        std::abort();
    return 0;
}

// Seeds by the engine's writer: the demo arm, every stored field set, bad parents the reader
// repairs, an empty skeleton and one of the most joints allowed.
std::vector<std::vector<uint8_t>> MakeSklFileSeeds() {
    InstallIntrinsicOperations();
    auto joint = [](const char* name, int32_t parent, const Vector3& localPos) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(name);
        entry.mParentIndex = parent;
        entry.mLocalPos = localPos;
        entry.mRestXform.mTrans = localPos;
        return entry;
    };
    std::vector<std::vector<uint8_t>> seeds;
    Skeleton arm;
    arm.mEntries.Add(joint("root", -1, Vector3()));
    arm.mEntries.Add(joint("upper", 0, Vector3()));
    arm.mEntries.Add(joint("lower", 1, Vector3{1.0f, 0.0f, 0.0f}));
    seeds.push_back(arm.WriteFileBytes());

    Skeleton full = arm;
    Skeleton::Entry& lower = full.mEntries[2];
    lower.mParentName = Symbol("upper");
    lower.mLocalQuat = Quaternion{0.0f, 0.0f, 0.6f, 0.8f};
    lower.mGlobalTranslationScale = Vector3{2.0f, 2.0f, 2.0f};
    lower.mAnimTranslationScale = Vector3{1.0f, 0.0f, 3.0f};
    lower.mResourceGroupMembership[String("arm")] = 0.5f;
    lower.mConstraints.mBoneType = BoneContraints::eBoneType_Hinge;
    lower.mFlags.mFlags = 0x7;
    seeds.push_back(full.WriteFileBytes());

    Skeleton bad = arm;
    bad.mEntries[0].mParentIndex = 2; // a cycle through all three
    bad.mEntries[1].mParentIndex = 9;
    seeds.push_back(bad.WriteFileBytes());

    seeds.push_back(Skeleton().WriteFileBytes());

    Skeleton most;
    for (int32_t i = 0; i < Skeleton::kMaxEntries; ++i)
        most.mEntries.Add(joint(("j" + std::to_string(i)).c_str(), i - 1, Vector3{0.0f, 0.1f, 0.0f}));
    seeds.push_back(most.WriteFileBytes());
    return seeds;
}
